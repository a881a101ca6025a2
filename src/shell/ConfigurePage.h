#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class ConfigurePage;
}

namespace tolvane {

class AppContext;

// The Configure page: the program's settings and the lines of PGP's config.txt, each edited one
// value at a time and saved by rewriting the whole file, and the way into the JumpStart wizard.
class ConfigurePage : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigurePage(AppContext& ctx, QWidget* parent = nullptr);
    ~ConfigurePage() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The name panel's blue, from the palette: dark on a light one, light on a dark one.
    void colourNamePanel();
    void settingChosen();
    void saveSetting();
    void pgpSettingChosen();
    void savePgpSetting();
    void startWizard();
    void reportWriteFailure(const QString& path, const QString& reason);

    AppContext& m_ctx;
    std::unique_ptr<Ui::ConfigurePage> m_ui;
    QString m_loadedLanguage; // the Language setting as start-up loaded it
};

} // namespace tolvane
