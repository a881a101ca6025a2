#include "ConfigurePage.h"

#include "AssistancePage.h"
#include "LanguageSwitch.h"
#include "base/Text.h"

#include "base/Files.h"

#include "base/AppContext.h"
#include "base/Tables.h"
#include "platform/Prompts.h"
#include "ui_ConfigurePage.h"
#include "wizard/Wizard.h"

#include <QEvent>
#include <QFileInfo>

namespace tolvane {

ConfigurePage::ConfigurePage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::ConfigurePage)
{
    m_ui->setupUi(this);
    // Pages are built after start-up loaded the language: the Language setting still names it.
    m_loadedLanguage = m_ctx.ConfigItem(Setting::Language);
    m_ui->SSTab5->setCurrentIndex(0);
    // The tab captions are the program's and PGP's names in every language.
    m_ui->SSTab5->setTabText(0, QStringLiteral("Tolvane for PGP"));
    m_ui->SSTab5->setTabText(1, QStringLiteral("PGP"));
    m_ui->namepanel->setAccessibleName(QStringLiteral("Tolvane for PGP"));
    colourNamePanel();

    // A selection made by the program runs the same action as the user's click; a click on
    // the row already selected shows its stored value again.
    connect(m_ui->List10, &QListWidget::currentRowChanged, this, &ConfigurePage::List10_Click);
    connect(m_ui->List10, &QListWidget::itemClicked, this, &ConfigurePage::List10_Click);
    connect(m_ui->List13, &QListWidget::currentRowChanged, this, &ConfigurePage::List13_Click);
    connect(m_ui->List13, &QListWidget::itemClicked, this, &ConfigurePage::List13_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &ConfigurePage::Command2_Click);
    connect(m_ui->Command13, &QPushButton::clicked, this, &ConfigurePage::Command13_Click);
    connect(m_ui->Command14, &QPushButton::clicked, this, &ConfigurePage::Command14_Click);
}

ConfigurePage::~ConfigurePage() = default;

void ConfigurePage::colourNamePanel()
{
    const QString blue = AccentColor(palette()).name();
    const QString line = QStringLiteral("background-color: %1;").arg(blue);
    m_ui->nameLineTop->setStyleSheet(line);
    m_ui->nameLineBottom->setStyleSheet(line);
    m_ui->nameTolvane->setStyleSheet(
        QStringLiteral("color: %1; font-size: 30pt; font-weight: bold;").arg(blue));
    m_ui->namePgp->setStyleSheet(
        QStringLiteral("color: %1; font-size: 22pt; font-weight: bold;").arg(blue));
}

void ConfigurePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        colourNamePanel();
}

void ConfigurePage::List10_Click()
{
    const int row = m_ui->List10->currentRow();
    if (row < 0)
        return;
    m_ui->Text9->setText(m_ctx.ConfigItem(Setting(row + 1)));
}

void ConfigurePage::Command2_Click()
{
    const int row = m_ui->List10->currentRow();
    if (row < 0 || m_ui->List10->selectedItems().isEmpty())
        return;
    const Setting item = Setting(row + 1); // the list shows the items in their order
    const QString value = m_ui->Text9->text();
    const bool languageChange = item == Setting::Language && value != m_ctx.ConfigItem(item);
    // A language without its file would stop the next start before any window: refused.
    const QString languageFile = m_ctx.SettingsFolder() + value + QStringLiteral(".lng");
    if (languageChange && !ReadYesNoWords(languageFile)) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NoSuchLanguage) + QStringLiteral("\r\n\r\n") +
                               languageFile);
        return;
    }
    // Exactly as typed: a trailing blank stays, and makes a yes/no item count as off.
    m_ctx.SetConfigItem(item, value);

    // The file gets the yes and no words of the language the Language setting names; the table in
    // memory keeps those of the language loaded, which the program compares with until it ends.
    QStringList entries = m_ctx.settings.entries();
    if (m_ctx.ConfigItem(Setting::Language) != m_loadedLanguage) {
        if (const auto target =
                ReadYesNoWords(m_ctx.SettingsFolder() + m_ctx.ConfigItem(Setting::Language) +
                               QStringLiteral(".lng")))
            entries = TranslateYesNoItems(entries, {m_ctx.YesText(), m_ctx.NoText()}, *target);
    }

    m_ui->List10->setEnabled(false);
    QString error;
    const bool saved =
        SaveFileAtomically(m_ctx.ConfigFilePath, SerializeSettings(entries), &error, true);
    m_ui->List10->setEnabled(true);
    // The table in memory keeps the new value either way; a later SAVE writes it again.
    if (!saved)
        reportWriteFailure(m_ctx.ConfigFilePath, error);
    else if (languageChange)
        m_ctx.prompts->message(m_ctx.LangText(Text::LanguageNextStart));
}

void ConfigurePage::List13_Click()
{
    const int row = m_ui->List13->currentRow();
    if (row < 0)
        return;
    m_ui->Text2->setText(m_ui->List13->item(row)->text());
}

void ConfigurePage::Command13_Click()
{
    if (!QFileInfo::exists(m_ctx.PgpConfigPath)) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NoPgpPath));
        return;
    }
    QListWidget* list = m_ui->List13;
    // The list was not filled from an existing file at start-up: writing it would empty the file.
    if (list->count() == 0) {
        m_ctx.prompts->message(m_ctx.LangText(Text::PgpConfigEmpty));
        return;
    }
    int row = 0;
    if (list->currentRow() >= 0 && !list->selectedItems().isEmpty()) {
        row = list->currentRow();
        list->item(row)->setText(m_ui->Text2->text());
    }

    list->setEnabled(false);
    m_ui->Text2->setEnabled(false);
    QByteArray content;
    for (int i = 0; i < list->count(); ++i) {
        content += list->item(i)->text().toUtf8();
        content += "\r\n";
    }
    QString error;
    const bool saved = SaveFileAtomically(m_ctx.PgpConfigPath, content, &error);
    list->setEnabled(true);
    m_ui->Text2->setEnabled(true);
    if (!saved)
        reportWriteFailure(m_ctx.PgpConfigPath, error);

    list->setCurrentRow(row);
    List13_Click(); // also when the row was already current
}

void ConfigurePage::Command14_Click()
{
    RunJumpStartWizard(m_ctx, window());
}

void ConfigurePage::reportWriteFailure(const QString& path, const QString& reason)
{
    m_ctx.prompts->message(m_ctx.LangText(Text::NotSaved) + QStringLiteral("\r\n\r\n") + path +
                           QStringLiteral("\r\n") + reason);
}

} // namespace tolvane
