// The language-file lines the code reads, by name: LangText(LangLine::IcmpDown) instead of a bare
// line number. The numbers are the language files' format and never change.
#pragma once

namespace LangLine {
enum : int {
    LatencyUnit = 65, // "ms", closing a latency event

    PingReply = 234,       // the tools ping's reply line: %1 address, %2 round trip in ms
    PingUnreachable = 235, // the tools ping's line for an unreachable answer
    PingTimedOut = 236,    // the tools ping's line without an answer; a traceroute hop without one
    TraceHeader = 240,     // %1 target, %2 its address
    TraceMaxHops = 241,    // %1 the maximum number of hops
    TraceComplete = 242,
    HostLoadProgress = 243, // the host-load progress caption's word

    MailSubjectBefore = 264, // mail subject: before the host text
    MailSubjectAfter = 265,  // mail subject: between the host text and the state
    MailSent = 266,
    MailFailed = 267,
    MessagingSignOnTimeout = 268,
    MessageSent = 269, // followed by the message text
    MessageFailed = 270,
    AlertShown = 271,
    UpSoundPlayed = 272,
    AlarmSoundsQueued = 274,

    StatusOk = 277,
    StatusPacketLoss = 278,
    StatusDown = 280,
    StatusDisabled = 281,
    StatusUnknown = 399,

    EchoUnknownError = 289, // shown for the echo client's "Unknown error"
    IcmpUp = 290,
    IcmpDown = 291,
    HttpProgress = 292,
    HttpUpEvent = 293, // prefix of the HTTP up event
    HttpDown = 294,
    SnmpProgress = 295,
    SnmpDown = 296,
    SnmpUp = 297,
    LatencyProblem = 298,
    LatencyNormal = 299,
    LatencyAverage = 300, // "average of the last"
    InboundDrop = 301,
    OutboundDrop = 302,
    TrafficThreshold = 303, // the word before a traffic event's threshold
    MonitoringActiveText = 305,
    SoundOff = 322,
    SoundOn = 323,
    ProgramClosed = 334,
    SecondsUnit = 347,
    DaysUnit = 356, // the units of a down time; seconds use line 347
    HoursUnit = 357,
    MinutesUnit = 360,
    LatencySamples = 368,   // "samples:"
    NoHostTypeChosen = 369, // the types dialog's Edit or Delete found no type chosen
    NextCheckIn = 377,
    IcmpProgress = 378,
    NoGroupChosen = 405,         // a group action found no group chosen
    NoHostChosen = 406,          // a host action found no host chosen
    DirectClaimedSender = 409,   // %1 the UIN a direct-connection peer claimed (never verified)
    DirectMessagesDropped = 410, // %1 address, %2 claimed UIN, %3 messages not logged, %4 the bound a minute

    ConfirmTitle = 411,      // the multiple-hosts edit's confirmation: its title,
    ConfirmHostChange = 412, // its questions for the name, address and description boxes,
    ConfirmIpChange = 413,
    ConfirmNoteChange = 414,
    YesButton = 415, // its Yes button, and every other question's (Cancel is line 137)
    CalendarToday = 416,
    InstanceRunning = 417,          // a second copy on a Data folder in use; %1 the folder
    DeleteHostsQuestion = 418,      // asked before a group's or every shown host goes; %1 the count
    NoWebBrowser = 419,             // "Explore the host" could start no browser; %1 the address
    ChartReadFailed = 420,          // a chart's samples could not be read; the reason follows
    LogReadFailed = 421,            // a log page's events could not be read; the reason follows
    LogPageHeld = 422,              // a log page waits while another program holds the database file
    DatabaseHeldPanel = 423,        // the status bar while writes wait for another program's lock,
    DatabaseFailingPanel = 424,     // while the file cannot be written,
    DatabaseWrittenPanel = 425,     // and once it is written again
    HostTypesReadFailed = 426,      // the type list could not be read; the reason follows
    DirectAllMessagesDropped = 427, // %1 direct messages not logged, %2 the bound of all senders a minute
    TestMailNotSent = 428,          // the e-mail test's refusal; %1 the reason
    MailNoSender = 429,             // reasons a mail is refused before it is sent
    MailSenderBreak = 430,
    MailNoRecipient = 431,
    MailRecipientBreak = 432,
    MailBuiltInNoAccount = 433, // the built-in mail server has no account; names the other choice
    KeptGivingUp = 434,         // waiting writes begin to be given up; %1 the database file
    KeptGivenUp = 435,          // %1 writes of kind %2 were given up while %3 could not be written
    KeptKindEvents = 436,       // the kinds of kept writes, for KeptGivenUp
    KeptKindProgramLog = 437,
    KeptKindSyslog = 438,
    KeptKindSamples = 439,
    KeptSetAside = 440,           // a write the file refuses for good; %1 the file, %2 the engine's words
    KeptLostAtExit = 441,         // %1 writes not stored at the close, %2 the file
    DatabaseHeldAtStart = 442,    // %1 the database file, held by another program at start
    DatabaseWritableAgain = 443,  // %1 the database file
    DatabaseNotWritable = 444,    // %1 the database file, %2 the engine's reason
    DatabaseRolledBack = 445,     // the engine gave the long transaction up, nothing kept waits
    DatabaseRolledBackKept = 446, // %1 kept writes wait again, %2 were lost
    TableColumnsDiffer = 447,     // %1 the table, %2 its stored columns, %3 the program's
};
} // namespace LangLine
