#pragma once

// The settings items of slx.ini by name. The file keeps its numeric order: an item's number is
// its position among the setting lines, so these numbers never change. Each item has its row in
// SettingRows.cpp: its label, whether it is a yes/no item, its group, and what a file written
// before the item existed means for it.

namespace tolvane {

enum class Setting : int
{
    PgpProgram = 1,        // the program every PGP run starts
    BrowserStartDir = 2,   // where the input file browser opens
    TaglineFile = 3,       // text appended to clipboard and e-mail output
    MailServer = 4,        // host or host:port
    SenderAddress = 5,     // the user's e-mail address, the sender of every mail
    Reserved6 = 6,         // yes/no; shown and editable, read by nothing
    Reserved7 = 7,         // yes/no; shown and editable, read by nothing
    Reserved8 = 8,         // shown and editable, read by nothing
    KeepPassphrase = 9,    // yes/no: ask once at start-up and keep it until the end
    ShellProgram = 10,     // the file menu's shell window; empty: the login shell
    Reserved11 = 11,       // shown and editable, read by nothing
    EncryptPattern = 12,   // the browser's file pattern when encrypting
    DecryptPattern = 13,   // the browser's file pattern when decrypting
    Force = 14,            // yes/no: every run overwrites PGP's output files
    TempDir = 15,          // scratch files, and output names typed without a folder
    PublicKeyFile = 16,    // the user's public key, carried by packages and mails
    PackageDir = 17,       // where packages are saved, loaded and extracted
    KeyserverPage = 18,    // address of the keyserver web page
    Language = 19,         // the language file's name without ".lng"
    AlwaysAddTagline = 20, // yes/no: the tagline goes on without its check box
    DefaultComment = 21,   // the comment field's text at start-up
    DefaultSubject = 22,   // the subject offered for output sent by e-mail
    Reserved23 = 23,       // shown and editable, read by nothing
    Reserved24 = 24,
    Reserved25 = 25,
    Reserved26 = 26,
    ClipboardClearDelay = 27, // seconds after which GO's text leaves the clipboard; 0: never
    MailSecurity = 28,        // STARTTLS, TLS or None
    MailLogin = 29,           // empty: no login
    MailCaFile = 30,          // extra trusted certificates (PEM)
    MailFormat = 31,          // PGP/MIME or Inline
    MailAddKey = 32,          // No, Autocrypt, Attachment or Both
    MailKeepPassword = 33,    // yes/no: the desktop's secret store
    EncryptToSelf = 34,       // yes/no: PGP encryptions also go to the key in PublicKeyFile

    PgpHome = 35, // PGP's home folder; empty: $PGPPATH, else ~/.pgp
};

} // namespace tolvane
