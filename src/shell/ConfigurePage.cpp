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
    m_ui->configureTabs->setCurrentIndex(0);
    // The tab captions are the program's and PGP's names in every language.
    m_ui->configureTabs->setTabText(0, QStringLiteral("Tolvane for PGP"));
    m_ui->configureTabs->setTabText(1, QStringLiteral("PGP"));
    m_ui->namepanel->setAccessibleName(QStringLiteral("Tolvane for PGP"));
    colourNamePanel();

    // A selection made by the program runs the same action as the user's click; a click on
    // the row already selected shows its stored value again.
    connect(m_ui->settingsList, &QListWidget::currentRowChanged, this,
            &ConfigurePage::settingChosen);
    connect(m_ui->settingsList, &QListWidget::itemClicked, this, &ConfigurePage::settingChosen);
    connect(m_ui->pgpSettingsList, &QListWidget::currentRowChanged, this,
            &ConfigurePage::pgpSettingChosen);
    connect(m_ui->pgpSettingsList, &QListWidget::itemClicked, this,
            &ConfigurePage::pgpSettingChosen);
    connect(m_ui->saveSettingButton, &QPushButton::clicked, this, &ConfigurePage::saveSetting);
    connect(m_ui->savePgpSettingButton, &QPushButton::clicked, this,
            &ConfigurePage::savePgpSetting);
    connect(m_ui->wizardButton, &QPushButton::clicked, this, &ConfigurePage::startWizard);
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

void ConfigurePage::settingChosen()
{
    const int row = m_ui->settingsList->currentRow();
    if (row < 0)
        return;
    m_ui->settingValue->setText(m_ctx.ConfigItem(Setting(row + 1)));
}

void ConfigurePage::saveSetting()
{
    const int row = m_ui->settingsList->currentRow();
    if (row < 0 || m_ui->settingsList->selectedItems().isEmpty())
        return;
    const Setting item = Setting(row + 1); // the list shows the items in their order
    const QString value = m_ui->settingValue->text();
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

    m_ui->settingsList->setEnabled(false);
    QString error;
    const bool saved =
        SaveFileAtomically(m_ctx.ConfigFilePath, SerializeSettings(entries), &error, true);
    m_ui->settingsList->setEnabled(true);
    // The table in memory keeps the new value either way; a later SAVE writes it again.
    if (!saved)
        reportWriteFailure(m_ctx.ConfigFilePath, error);
    else if (languageChange)
        m_ctx.prompts->message(m_ctx.LangText(Text::LanguageNextStart));
}

void ConfigurePage::pgpSettingChosen()
{
    const int row = m_ui->pgpSettingsList->currentRow();
    if (row < 0)
        return;
    m_ui->pgpSettingValue->setText(m_ui->pgpSettingsList->item(row)->text());
}

void ConfigurePage::savePgpSetting()
{
    if (!QFileInfo::exists(m_ctx.PgpConfigPath)) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NoPgpPath));
        return;
    }
    QListWidget* list = m_ui->pgpSettingsList;
    // The list was not filled from an existing file at start-up: writing it would empty the file.
    if (list->count() == 0) {
        m_ctx.prompts->message(m_ctx.LangText(Text::PgpConfigEmpty));
        return;
    }
    int row = 0;
    if (list->currentRow() >= 0 && !list->selectedItems().isEmpty()) {
        row = list->currentRow();
        list->item(row)->setText(m_ui->pgpSettingValue->text());
    }

    list->setEnabled(false);
    m_ui->pgpSettingValue->setEnabled(false);
    QByteArray content;
    for (int i = 0; i < list->count(); ++i) {
        content += list->item(i)->text().toUtf8();
        content += "\r\n";
    }
    QString error;
    const bool saved = SaveFileAtomically(m_ctx.PgpConfigPath, content, &error);
    list->setEnabled(true);
    m_ui->pgpSettingValue->setEnabled(true);
    if (!saved)
        reportWriteFailure(m_ctx.PgpConfigPath, error);

    list->setCurrentRow(row);
    pgpSettingChosen(); // also when the row was already current
}

void ConfigurePage::startWizard()
{
    RunJumpStartWizard(m_ctx, window());
}

void ConfigurePage::reportWriteFailure(const QString& path, const QString& reason)
{
    m_ctx.prompts->message(m_ctx.LangText(Text::NotSaved) + QStringLiteral("\r\n\r\n") + path +
                           QStringLiteral("\r\n") + reason);
}

} // namespace tolvane
