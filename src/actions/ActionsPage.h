#pragma once

#include "base/CommandLine.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class ActionsPage;
}

namespace tolvane {

class AppContext;
class ClipboardGuard;
class ClipboardViewer;
class FileMenu;
class InputBrowser;
enum class GoOutcome;

// The Actions page: input (a file, the clipboard or the composed package), the PGP options and
// the command line they make, the destination and recipients, and GO.
class ActionsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ActionsPage(AppContext& ctx, QWidget* parent = nullptr);
    ~ActionsPage() override;

    // Rebuilds the command line box from the controls' values and returns the line.
    QString makecommandline();
    // The keyring subset as recipients: " 0x" and the key id for each entry.
    QString GetSelectedKeys() const;
    // The values the command line is built from, as the controls hold them now.
    CommandLineOptions currentOptions() const;

    InputBrowser* browser() const { return m_browser; }
    // A file opened with the program: the From File input, the file chosen in the browser
    // (every file shown when the pattern hides it), Decrypt ticked when asked.
    void selectInputFile(const QString& path, bool decrypt);
    // GO on the file with Decrypt ticked, to a file under the proposed name beside it.
    void decryptToFile(const QString& path);
    ClipboardViewer* clipboardViewer() const;

    // GO.
    void go();
    // Input beside options when width holds both side by side, else input above options.
    void fitToWidth(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void encryptToggled(bool ticked);
    void decryptToggled(bool ticked);
    void signToggled(bool ticked);
    void armourToggled(bool ticked);
    void recipientsEdited(const QString& text);
    void inputTabChanged(int tab);
    void outputTabChanged(int tab);
    void inputFileEdited(const QString& text);
    void Text1_SelectionKeyUp();
    void followTypedPath(const QString& text);
    // The usual output name in the output box, while it is empty or holds the last proposal.
    void proposeOutputName(const CommandLineOptions& options);
    // One GO with the controls as they are now.
    GoOutcome runGo(bool allowNoIntegrity);
    // The start of GO's input, to tell a signed message from an encrypted one.
    QByteArray inputHead(const CommandLineOptions& options) const;

    void setRecipientGroupEnabled(bool enabled);
    void setPatternAndRefresh(const QString& pattern);
    QString recipients() const;
    void showClipboardViewer();
    void deliverToClipboard();

    AppContext& m_ctx;
    std::unique_ptr<Ui::ActionsPage> m_ui;
    InputBrowser* m_browser = nullptr;
    FileMenu* m_fileMenu = nullptr;
    QPointer<ClipboardViewer> m_viewer;
    QString m_pickedInput;   // the file last picked in the browser, exactly
    QString m_generatedLine; // the command line as last built from the controls
    QString m_proposedName;  // the output name proposed last
    bool m_proposing = false;
    int m_twoColumnWidth = 0; // the page's least width with input and options side by side
    std::unique_ptr<ClipboardGuard> m_clipboardGuard;
};

} // namespace tolvane
