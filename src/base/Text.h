#pragma once

// The language file's strings that the program uses, by name. A string's number is its position
// among the language file's string lines, so these numbers never change; a language file
// translates them position by position.

namespace tolvane {

enum class Text : int
{
    // --- the main window's pages and the Actions page ---
    TabActions = 1, // the main tabs, in order: Actions, Key Mgmt., Package, Configure, Assistance
    TabKeys = 2,
    TabPackage = 3,
    TabConfigure = 4,
    TabAssistance = 5,
    TabFromFile = 6, // the input tabs, in order: From File, From Clipboard, From Package
    TabFromClipboard = 7,
    TabFromPackage = 8,
    ChooseFile = 9,
    ChooseOptions = 10,
    Encrypt = 11,
    Pgp = 12,
    Conventional = 13,
    Decrypt = 14,
    KeepName = 15,
    Sign = 16,
    Regular = 17,
    Clearsign = 18,
    Detached = 19,
    AsciiArmour = 20,
    Comment = 21,
    NoComment = 22,
    InputIsText = 23,
    ScreenViewingOnly = 24,
    WipeInput = 25,
    CommandLineLabel = 26,
    ChooseDestinations = 27,
    EnterOutputName = 28, // the output box's label for a file
    EncryptFor = 29,
    SelectedKeys = 30,
    Go = 31,
    TabToFile = 32, // the destination tabs, in order: To File, To Clipboard, To Email
    TabToClipboard = 33,
    TabToEmail = 34,
    InputFromPackage = 84,
    InputFromPackageNote = 85,
    InputFromClipboard = 86,
    InputFromClipboardNote = 87,
    PackageOptions = 88,
    PackageOptionsNote = 89,
    SignPackage = 90,
    DoNotSignPackage = 91,
    EnterMailAddresses = 105, // the output box's label for e-mail
    ResetPage = 106,
    AddTagline = 140,

    // --- the key page ---
    TabMyKeyring = 35, // the key page's tabs, in order: My Public Keyring, Internet Keyserver
    TabKeyserver = 36,
    AddShownKey = 37,
    KeyringSubset = 92,
    DragHint = 93,
    RefreshQuick = 107,
    RefreshWithSigs = 108,

    // --- the package page and the package viewer ---
    PackageSubjectLabel = 38,
    PackageMessageLabel = 39,
    AddFileToPackage = 40,
    LoadPackage = 41,
    SavePackage = 42,
    ClearPackage = 43,
    ExtractSelected = 117,
    ExtractAll = 118,
    Done = 119,
    PackageMessage = 120,
    AttachedFiles = 121,
    SendersKey = 122,
    OpenPackageTitle = 123,
    AddSendersKey = 124,
    ViewPackage = 125,

    // --- the Configure page ---
    SelectConfigItem = 45,
    EnterConfigValue = 46,
    Save = 47,
    // The settings list's labels, one per item (base/SettingRows.cpp names each item's).
    LabelPgpProgram = 64,
    LabelBrowserStartDir = 65,
    LabelTaglineFile = 66,
    LabelMailServer = 67,
    LabelSenderAddress = 68,
    LabelReserved6 = 69,
    LabelReserved7 = 70,
    LabelReserved8 = 71,
    LabelKeepPassphrase = 72,
    LabelShellProgram = 73,
    LabelReserved11 = 74,
    LabelEncryptPattern = 75,
    LabelDecryptPattern = 76,
    LabelForce = 77,
    LabelTempDir = 78,
    LabelPublicKeyFile = 79,
    LabelPackageDir = 80,
    LabelKeyserverPage = 81,
    LabelLanguage = 82,
    LabelAlwaysAddTagline = 94,
    LabelDefaultComment = 128,
    LabelDefaultSubject = 129,
    LabelReserved23 = 135,
    LabelReserved24 = 136,
    LabelReserved25 = 138,
    LabelReserved26 = 139,
    LabelClipboardClearDelay = 202,
    LabelMailSecurity = 285,
    LabelMailLogin = 286,
    LabelMailCaFile = 287,
    LabelMailFormat = 288,
    LabelMailAddKey = 289,
    LabelMailKeepPassword = 290,

    // --- the passphrase window ---
    TypePassphrase = 48,
    TypePassphraseAgain = 49,
    UserNameLabel = 50,
    PassphraseTitle = 83,
    PassphrasesDiffer = 126,

    // --- words and messages many places share ---
    Yes = 51, // the yes word of yes/no settings
    No = 52,
    ReallyDelete = 53, // then what is deleted
    FromPublicKeyring = 54,
    ErrorOccurred = 56, // then a blank line and what failed
    KeySentTo = 57,     // then the address
    FileNotFound = 58,  // then the name
    ArmourNeeded = 59,
    NoMailAddress = 60,
    NoOutputInTime = 61,
    OpenClipboardViewer = 62,
    MailAttempted = 63,
    NoTempDir = 95,    // then a blank line and the folder used instead
    NoPackageDir = 96, // then a blank line and the folder used instead
    KeysFileQuestion = 97,
    AddKeysFromFileTitle = 98,
    MailSubjectQuestion = 99,
    MailSubjectTitle = 100,
    ExtractKeyQuestion = 101, // also the title of that question
    MailKeyQuestion = 103,
    MailKeyTitle = 104,
    AttachmentNoName = 113, // then the name
    ReplaceExtracted = 114, // then the file
    AttachmentDamaged = 115,
    FilesExtractedTo = 116,
    ViewPackageQuestion = 127,
    NoOutputName = 130,
    NoPgpPath = 131,
    NotAPackage = 132,
    PgpConfigEmpty = 133,
    NotSaved = 134, // then a blank line, the file and the reason
    NoGoodSignature = 141,
    NoDetachedSignature = 142, // then the file
    PackageSaved = 143,
    NotAddedToSubset = 144, // then the user ID
    SignatureFileChosen = 145,
    RenameQuestion = 146,
    KeyListingUnreadable = 173,
    PgpConfigUnreadable = 174, // then the path

    // --- the JumpStart wizard ---
    WizardTitle = 150,
    WizardStop = 151,
    WizardContinue = 152,
    WizardGetPgp = 153,
    WizardStep1 = 154,
    WizardStep2 = 155,
    WizardCheckPgp = 156,
    WizardStep3 = 157,
    WizardKeyPair = 158,
    WizardFullName = 159,
    WizardMailAddress = 160,
    WizardStep4 = 161,
    WizardPassphrase = 162,
    WizardStep5 = 163,
    WizardGenerating = 164,
    WizardNoPgp = 165,
    WizardNoSecretKeyring = 169,
    WizardWelcome = 170,
    WizardFinished = 172,

    // --- what outside input (a file name, a page, a mail) would have PGP do ---
    NameCutByEdit = 175,     // a hand edit cut a file name up or merged it
    AddShownKeys = 176,      // the keys listed below are added on Yes
    NoShownKey = 177,        // nothing to add from the text shown
    SecretKeysLeftOut = 178, // secret key blocks that were skipped

    // --- a run's end, where the output went, and the clipboard ---
    RunFailed = 195,       // PGP ended without finishing this work.
    ExitStatus = 196,      // PGP's exit status:
    StoppedBySignal = 197, // PGP was stopped by signal
    PgpSaid = 198,         // PGP said:
    NotStarted = 199,      // PGP could not be started:
    OutputWritten = 200,   // The output was written to:
    EyesOnly = 201,        // for your eyes only: shown by PGP
    DiskFull = 203,
    PermissionDenied = 204,
    ReadOnly = 205,
    NotWritten = 206, // The file could not be written:
    Cancel = 207,
    NamePlaceholder = 208,
    AddressPlaceholder = 209,
    PublicKeyNotWritten = 210,
    TypeTwice = 211,
    NoOutput = 212, // PGP ended without writing:
    NameMissing = 213,

    // --- the result panel, and a message without integrity protection ---
    ResultTitle = 225,
    StateCertified = 226,
    StateUncertified = 227,
    StateBad = 228,
    StateUnknownKey = 229,
    StateNoSignature = 230,
    StateRevokedKey = 231,
    StateExpiredKey = 232,
    StateFailed = 233,
    SignerLabel = 234,
    FingerprintLabel = 235,
    SubkeyLabel = 236,
    SignedOnLabel = 237,
    IntegrityLabel = 238,
    IntegrityYes = 239,
    IntegrityNo = 240,
    CopyDetails = 241,
    LookUpKey = 242,
    Close = 243,
    NoIntegrityQuestion = 244,
    UnknownDate = 245,
    KeyIdLabel = 246,
    DecryptionFailed = 247,
    Decrypted = 248,
    NoKeyserver = 249,
    KeyserverFailed = 250,
    ResultAccessibleName = 251,

    // --- the key page: finding keys and showing their details ---
    KeyFilterCaption = 255,
    KeyFilterTip = 256,
    Fingerprint = 257,
    Algorithm = 258,
    Created = 259,
    Expires = 260,
    Never = 261,
    Validity = 262,
    CertifiedByYou = 263,
    CertifiedByOthers = 264,
    NotCertified = 265,
    OwnKey = 266,
    Revoked = 267,
    DetailYes = 268, // the details' lower-case yes and no
    DetailNo = 269,
    SecretKey = 270,
    Subkeys = 271,
    UseSign = 272,
    UseEncrypt = 273,
    UseAuthenticate = 274,
    UseCertify = 275,
    UserIds = 276,
    Expired = 277,
    NoDetails = 278,
    KeyDetails = 279,
    KeysShown = 280, // %1 of %2 keys shown
    Disabled = 281,
    RevokedMark = 282,
    ListingProgress = 283, // %1 of %2 keys, %3 elapsed

    // --- secure mail delivery ---
    MailPasswordPrompt = 291, // %1 login, %2 server
    MailPasswordTitle = 292,
    MailLoginRefused = 293,
    MailTryAgain = 294,
    MailSending = 295,
    MailCancel = 296,
    MailPackageNote = 297,
    MailKeyUnreadable = 298,
    MailSignatureUnreadable = 299,
    MailSecurityInvalid = 300,
    MailNoPassword = 301,
    MailEntityFailed = 302,

    // --- opening files with the program, switching the language, screen reader names ---
    AddKeysFromFile = 315, // then a blank line and the file's path
    AddKeysTitle = 316,
    CannotOpenFile = 317,    // then a blank line and the path
    LanguageNextStart = 318, // saving the language item: it takes effect at the next start
    NoSuchLanguage = 319,    // then a blank line and the missing file; nothing is saved
    NameHelpPage = 320,      // the page viewers, which show no caption of their own
    NameKeyserverPage = 321,

    // --- key look-up, the package viewer's signature line, true causes of failed writes ---
    OtherKeysSkipped = 335,
    RequestedKeyMissing = 336,
    CannotWriteFile = 337,
    CannotWriteKeyListing = 338,
    PackageSignature = 339,

    // --- finding keys by e-mail address or key id; the user's own keys that expire ---
    LookingUp = 350,
    FoundByWkdAdvanced = 351,
    FoundByWkdDirect = 352,
    FoundByVks = 353,
    FoundByHkp = 354,
    NoKeyFoundFor = 355,
    LookupNothing = 356,
    LookupOtherAddress = 357,
    LookupUnknownWithoutIds = 358,
    LookupTooLarge = 359,
    LookupTimedOut = 360,
    LookupNoKey = 361,
    LookupRedirect = 362,
    LookupAddHint = 363,
    OwnKeyExpires = 364,
    OwnKeyExpired = 365,
    ExtendOneYear = 366,
    ExtendFailed = 367,
    Extended = 368,
    LookupSecret = 369,

    // --- the mail transport's failures ---
    MailFailedThrough = 370, // %1 server, %2 stage
    MailHandedOver = 371,    // %1 server, %2 stage; may have arrived
    MailStageConnect = 372,  // the stages run from here: Connect, Envelope, Data, Quit
    MailTimedOut = 376,      // %1 seconds
    MailStopped = 377,
    MailFileUnreadable = 378, // then the file and the reason
    MailUntrusted = 379,      // %1 the TLS library's reason

    // --- names, tooltips and captions of controls that have no caption of their own ---
    InputTabs = 380,
    InputFile = 381,
    Drive = 382,
    Folders = 383,
    FilePattern = 384,
    FilePatternTip = 385,
    Files = 386,
    DestinationTabs = 387,
    TheseKeys = 388,
    KeyIds = 389,
    KeyIdsTip = 390,
    KeyserverSearchLabel = 391,
    KeyserverSearch = 392,
    KeyserverSearchHint = 393,
    Back = 394,
    Forward = 395,
    SignKey = 396,
    CopyKey = 397,
    SaveKey = 398,
    MailKey = 399,
    RemoveKey = 400,
    AddToSubset = 401,
    AddKeysFromClipboard = 402,
    SignDropTip = 403,
    ClipboardDropTip = 404,
    FileDropTip = 405,
    MailboxDropTip = 406,
    TrashDropTip = 407,
    SubsetListTip = 408,
    PackageListTip = 409,
    Contents = 410,
    ContentsTip = 411,
    OtherSystems = 412,
    MenuAddKeysFromFile = 413,

    // The file menu of the Actions page's browser; the rename window's title is its entry.
    MenuShell = 415,
    MenuDelete = 416,
    MenuRename = 417,
    MenuCheckDetached = 418,
    MenuCheckClearsigned = 419,
    // The shell of the file menu cannot start without a terminal window program.
    NoTerminalProgram = 420,
    RenameNotAName = 421, // %1 the answer
    RenameReplace = 422,  // %1 the new name, %2 the file
    RenameFailed = 423,   // %1 the file, %2 the new name, %3 the reason
                        // The package page's file dialogs (the save dialog's title is SavePackage)
                        // and its load errors.
    AddFileDialogTitle = 424,
    LoadPackageDialogTitle = 425,
    LoadPackageForViewing = 426,
    Error = 427,
    NotAnSlxPackage = 428,
    // The key page's listing line before a keyring's size is known: %1 keys, %2 bytes read.
    ListingScanned = 429,
    // Why an attachment could not be read or extracted.
    IsADirectory = 430,
    // The clipboard viewer's title and the name of its text.
    ClipboardTitle = 431,
    ClipboardText = 432,
    // The page viewers.
    NoAddress = 433,
    AddressRefused = 434,     // %1 the address
    PageTooLarge = 435,       // %1 megabytes
    AnswerKind = 436,         // %1 the answer's MIME type
                              // Loading the network module: %1 its file.
    NetModuleNotLoaded = 437, // %2 the loader's reason
    NetModuleVersion = 438,
    NetModuleMissing = 439,
    NetModuleNotIn = 440, // %2 the folders looked in
                          // TOLVANE_TERMINAL names a program that is not there; a blank line and
                          // its name follow.
    TerminalMissing = 441,
    // The mail server setting (%1 the setting).
    NoMailServer = 442,
    ServerBracket = 443,
    ServerAddress = 444,
    ServerIpv6 = 445,
    ServerHostName = 446,
    ServerPort = 447, // %2 the port
                      // The mail's fields before anything is sent.
    RecipientLineBreak = 448,
    SenderLineBreak = 449,
    SubjectLineBreak = 450,
    NoSender = 451,
    SenderNotPlain = 452, // %1 the sender
    SenderNotAscii = 453, // %1 the sender
    NoRecipient = 454,
    RecipientInvalid = 455, // %1 the address
                            // Composing the mail: the tagline file (a blank line and the reason
                            // follow) and the signature.
    TaglineUnreadable = 456,
    SignatureUnreadable = 457,
    // Why a web page or a local file could not be had (the module's error kinds).
    WebHostNotFound = 458,   // %1 the host
    WebRefused = 459,        // %1 the host
    WebTimedOut = 460,       // %1 the host
    WebInsecure = 461,       // %1 the host
    WebServerAnswered = 462, // %1 the status code and the server's words
    WebFileUnreadable = 463, // %1 the file
    WebFailed = 464,         // %1 the error's number

    // PGP 2.x material, opened read only: the key tree's mark, the result window's
    // notes on a PGP 2.x signature and message, the key details' note.
    LegacyKeyMark = 465,
    LegacySignatureNote = 466,
    LegacyNoIntegrity = 467,
    LegacyKeyNote = 468,

    // Outside key data that is not read whole, or that holds more than keys, is never offered.
    UnreadableBlocksLeftOut = 490, // a count follows
    LookupUnreadable = 491,
    AddSendersKeys = 492, // the keys listed below are added on Yes
    RequestedKeyUnreadable = 493,

    // Keep Name into a folder that holds PGP's or GnuPG's own files (a blank line
    // and the folder follow).
    KeepNameInPgpHome = 505,

    // PGP's output past the bound the program reads (%1 the file, %2 the bound in MB).
    OutputTooLarge = 506,
    OutputTooLargeQuestion = 507,

    // An attachment's stored name with control or text-direction characters; a blank line and
    // the name, shown inert, follow.
    AttachmentNameUnsafe = 508,

    // The one box of a signature check, cut short (%1 the lines left out).
    LinesLeftOut = 509,

    // Sending mail: the transport's refusals and reports, and GO without mail settings.
    MailLoginUnsafe = 535,
    MailNoneNotLocal = 536, // %1 the host
    MailNoneWithLogin = 537,
    MailLoginRefusedAt = 538, // %1 the server, %2 the login
    MailSendAborted = 539,
    MailNoAuthOffered = 540,
    MailQuitNotSent = 541,
    MailQuitNotAnswered = 542,
    MailQuitRefused = 543,
    MailLastAnswer = 544,      // %1 the reply line
    MailHostNotFound = 545,    // %1 the server
    MailConnectRefused = 546,  // %1 the server
    MailSecretStoreSlow = 547, // %1 seconds
    MailNotSetUpNoPgp = 548,

    // A new user's first steps: the drag hint, GO without recipients, encrypting
    // to one's own key, where GO's output went, the verdict's clipboard question,
    // an unreachable keyserver, the output name.
    DragHintPlain = 555,
    NoRecipients = 556,
    LabelEncryptToSelf = 557,
    OpenFolder = 558,
    SignedOnClipboard = 559,
    EncryptedOnClipboard = 560,
    CheckedOnClipboardQuestion = 561,
    SignedWritten = 562,
    EncryptedWritten = 563,
    DecryptedWritten = 564,
    CheckedWritten = 565,
    ServerUnreachableFor = 566, // the text searched for follows
    LookupUnreachable = 567,    // the reason follows
    KeyserverPageUnreachable = 568,
    OutputNameNeeded = 569,
    DecryptedSuffix = 570, // put before a decrypted file's extension when it has no PGP ending

    // PGP's home, chosen by the program and handed to every PGP run.
    PgpHomeUnusable = 580, // a blank line, the folder and the reason follow
    UseGnupgHome = 581,    // %1 GnuPG's folder; the question of the first start
    UseGnupgHomeYes = 582, // what Yes means
    UseGnupgHomeNo = 583,  // %1 the folder No keeps; what No means
    LabelPgpHome = 584,    // the PgpHome setting

    // The wizard, which touches ~/.profile only when asked to.
    WizardGeneratingKeys = 585,
    WizardSetProfile = 586,
    WizardFinishedKeys = 587,
    WizardWelcomeKeys = 588,
    SecretKeyAttach = 589, // a blank line and the file follow
    MoveFilesFailed = 590, // a blank line, the old folder and the reason follow

    // Keeping a key: its verified backup and restore, its revocation certificate.
    BackupMenu = 600,
    RestoreBackupMenu = 601,
    BackupTitle = 602,
    BackupExplained = 603,
    BackupFileLabel = 604,
    BackupBrowse = 605,
    BackupPaperForm = 606,
    BackupVerified = 607, // %1 the backup file
    BackupNotWritten = 608,
    BackupRestored = 609,
    BackupNotRestored = 610,
    RestoreBackupTitle = 611,
    WizardBackupOffer = 612, // %1 the folder
    RevocationCertificate = 613,
    RevocationKept = 614,
    RevocationNoneKept = 615,
    LastBackup = 616,
    BackupNeverMade = 617,
    BackupFileMissing = 618,
    BackupFileExists = 619, // %1 the file
    RevokeMenu = 630,
    RevokeTitle = 631,
    RevokeExplained = 632,
    RevokeUnderstood = 633,
    RevokeButton = 634,
    RevokeLastQuestion = 635,
    KeyRevoked = 636,
    RevokeFailed = 637,
    PublishOffer = 638,
    Published = 639,
    PublishFailed = 640,
    PublishConfirmByMail = 641,
    ExtendTitle = 642,
    ExtendByOneYear = 643,
    ExtendByTwoYears = 644,
    ExtendButton = 645,
    MailExtendedOffer = 646,
    ServerAnswer = 647,
    NoKeyserverSet = 648,
    KeyNotExported = 649,

    // An own key's health: each finding (in KeyFinding's order), then each fix (KeyFix's).
    KeyHealth = 650,
    HealthGood = 651,
    HealthExpired = 652,
    HealthExpiresSoon = 653,
    HealthNoRevocation = 654,
    HealthNeverBackedUp = 655,
    HealthBackupOutdated = 656,
    HealthWeakSelfSignature = 657,
    HealthNoSigningSubkey = 658,
    HealthNoEncryptionSubkey = 659,
    FixExtend = 660,
    FixKeepRevocation = 661,
    FixBackUp = 662,
    FixResign = 663,
    FixAddSigningSubkey = 664,
    FixAddEncryptionSubkey = 665,
    FixDone = 666,
    FixFailed = 667,
    // Under the key tree when PGP's listing ended with an error (PGP's words follow): some keys,
    // PGP 2.x keys without GnuPG 1.4 for one, are not shown.
    KeyListingIncomplete = 668,
    // Extracting a package's attachments into a folder that holds PGP's or GnuPG's own files
    // (a blank line and the folder follow).
    ExtractInPgpHome = 680,
};

// The text `offset` places after `first`, for texts that come as a run in the file's order.
constexpr Text operator+(Text first, int offset)
{
    return Text(int(first) + offset);
}

} // namespace tolvane
