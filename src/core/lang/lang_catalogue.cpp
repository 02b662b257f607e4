/*
 * Holds the built-in English texts of the user interface as a fixed table of section, key and
 * text, and looks them up. BuiltInText scans the table for an exact section and key pair.
 * BuiltInCatalogue exposes the whole table in its listed order. LangText passes the built-in text
 * together with the language file path to LoadLangString, so the table supplies the fallback for
 * every lookup. The table is constant and built at compile time, so lookups share no mutable state
 * and need no set-up call.
 */
#include "core/lang/lang_catalogue.h"

#include <array>

#include "core/lang/lang_string.h"

namespace lumio {
namespace {

// The element type and count are deduced from the initialisers, so adding or removing an entry
// needs no size kept in step. Keys compare byte for byte, so the trailing blank in "IDS_URL_MAIN "
// and "IDS_BTBROWSE_MAIN " belongs to those keys, IDS_OPTIONSLANGUAGE and IDS_OPTIONSLANGUGE are
// separate entries, and blanks at either end of a text are kept as written. The same text may
// appear under several keys and sections, such as "Play a Sound" under MAINDLGOPTIONS and
// GENERALTAB. Each section and key pair should appear once, because BuiltInText returns the first
// match and a later duplicate is never reached.
constexpr std::array kCatalogue = {
    CatalogueEntry{"LANGUAGE", "LANGUAGE", "English"},

    CatalogueEntry{"MAINDLGTEXT", "IDS_QUALITY_MAIN", "QUALITY:"},
    CatalogueEntry{"MAINDLGTEXT", "IDS_STATUS_MAIN", "STATUS:"},
    CatalogueEntry{"MAINDLGTEXT", "IDS_PRG_MAIN", "PROGRESS:"},
    CatalogueEntry{"MAINDLGTEXT", "IDS_URL_MAIN ", "URL:"},
    CatalogueEntry{"MAINDLGTEXT", "IDS_VIDEO_MAIN", "VIDEO:"},
    CatalogueEntry{"MAINDLGTEXT", "IDS_SAVETO_MAIN", "SAVE TO:"},
    CatalogueEntry{"MAINDLGTEXT", "IDS_OUTPUT_MAIN", "OUTPUT:"},

    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTHELP_MAIN", "Help..."},
    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTBROWSE_MAIN ", "Browse..."},
    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTOPEN_MAIN", "Show Folder..."},
    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTSTART_MAIN", "START"},
    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTSTOP_MAIN", "STOP"},
    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTEXPLORER_MAIN", "Open..."},
    CatalogueEntry{"MAINDLGBUTTON", "IDS_BTOPTIONS_MAIN", "Options>>"},

    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSPLAYSOUND_MAIN", "Play a Sound"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSDISPLAYPOPUP_MAIN", "Display Notification"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSOPENEXPLORER_MAIN", "Open Folder"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSAUTOUPDATE_MAIN", "Auto Check Update "},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSLANGUAGE", "Language"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSLANGUGE", "Language"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSPREFERENCES", "Preferences..."},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSCLOSETOTRAY", "Close to Tray"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSTHEME", "Theme"},
    CatalogueEntry{"MAINDLGOPTIONS", "IDS_OPTIONSTHEMESYSTEM", "System"},

    CatalogueEntry{"MAINDLGPANE", "IDS_VERSION", "Version"},
    CatalogueEntry{"MAINDLGPANE", "IDS_DOWNLOADTIME", "Download Time:"},
    // Progress updates pass kConvertTimeProgressText ("Convert Time: ") as their fallback.
    CatalogueEntry{"MAINDLGPANE", "IDS_CONVERTTIME", "Convert Time:"},
    CatalogueEntry{"MAINDLGPANE", "IDS_INITCONVERTTIME", "Convert Time: 00:00:00"},

    CatalogueEntry{"MAINDLGSTATUS", "IDS_STANDINGBY", "Standing By"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_RETRIEVINGDOWNLOADLINK", "Retrieving Download Link ..."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_DOWNLOADING", "Downloading ..."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_DOWNLOADCOMPLETED", "Download Completed"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_CONVERTING", "Converting ..."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_CONVERTINGCOMPLETED", "Converting Completed."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_SUCCESS", "Success. Video <"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_READY", " > is Ready."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_PREPARESTOP", "Prepare to stop..."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_STOP", "Stoped!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_URLINVALIDWARNING",
                   "The URL is NOT a valid YouTube video page URL. Please try again"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_VIDEOCANNOTCONVERTED",
                   "This video can't be converted to the selected format!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_CONNECTIONSETUPFAILED",
                   "The connection can not be set up!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_URLAVAILABLE", "The URL is not available!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_FILEWRITEFAILED",
                   "The file can not be written: the disk is full or not writable!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_HOSTREJECTDOWNLOAD",
                   "The Host rejected your downloading!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_PROXYCONNECTFAILED", "Proxy Server connect failed!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_CERTIFICATEFAILED",
                   "The server's certificate can not be verified!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_SECURECONNECTIONFAILED",
                   "The secure connection can not be set up!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_PAGENOTFOUND", "The video page was not found."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_NOTVIDEOPAGEORMEDIA",
                   "This address is neither a video page of a supported site nor a media file."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_SELECTFORMATFAILEDMP4",
                   "There is NO available MP4 for this YouTube Video."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_SELECTFORMATFAILEDWEBM",
                   "There is NO available WebM for this YouTube Video."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_SELECTFORMATFAILEDFLV",
                   "There is NO available FLV for this YouTube Video."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_CONVERTFAILED",
                   "Converting failed by missing or unsupported codec!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_UNABLE_TO_FIND_VIDEO_URL",
                   "Unable to find the video URL for downloading!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_TASKALREADYRUNNING",
                   "This download is already running in another Lumio program."},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_NORMALQUALITYAVAILABLE",
                   "Normal Quality Video Available!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_HIGHQUALITYAVAILABLE", "High Quality Video Available!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_HDQUALITYAVAILABLE", "High Definition Video Available!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_BESTQUALITYAVAILABLE", "Best Quality Video Available!"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_HIGHQUALITY", "High Quality"},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_HDQUALITY", "High Definition "},
    CatalogueEntry{"MAINDLGSTATUS", "IDS_BESTQUALITY", "Best Quality "},

    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_WITHOUTCONVERSIONMP4", "Without Conversion (MP4)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_WITHOUTCONVERSIONWEBM", "Without Conversion (WebM)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_WITHOUTCONVERSIONFLV", "Without Conversion (FLV)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_WITHOUTCONVERSIONAUTO", "Without Conversion (Automatic)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_MP4ORIGINALSIZE", "MP4 (Original Size)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_MP4_IPHONE", "MP4 (iPhone)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_MP4_IPODTOUCH", "MP4 (iPod Touch)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_MP4_IPODNANO", "MP4 (iPod Classic/Nano)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_MP3", "MP3 (Audio Only)"},
    CatalogueEntry{"MAINDLGCOMBODQ", "IDS_NORMALQUALITY", "Normal Quality"},

    CatalogueEntry{"MESSAGE", "IDS_DEFAULTURL",
                   "Enter video page URL here - example: "
                   "http://www.youtube.com/watch?v=Xk2dD4qLz8o"},
    CatalogueEntry{"MESSAGE", "IDS_ENTERORSELECTDIR", "Please enter/select a specific directory."},
    CatalogueEntry{"MESSAGE", "IDS_DOWNLOADINGCLOSE",
                   "Lumio VedOzuz Uzavuvader will be closed, Yes or No ?"},
    CatalogueEntry{"MESSAGE", "IDS_CHECKDIRNAME", "Check Directory Name"},
    CatalogueEntry{"MESSAGE", "IDS_DIRCONTAINSWRONGCHAR",
                   "The directory name has a wrong format or contains characters which are not "
                   "allowed.\nCharacters which are not allowed like as:  /*?\"<>|"},
    CatalogueEntry{"MESSAGE", "IDS_CANNOTFINDPATH",
                   "The system cannot find the path. The path may contain an invalid entry.."},
    CatalogueEntry{"MESSAGE", "IDS_DIREXIST", "The directory exists."},
    CatalogueEntry{"MESSAGE", "IDS_DIRISRELATIVEPATH", "The directory was set to a relative path."},
    CatalogueEntry{"MESSAGE", "IDS_SAVEDIRTOOLONG", "Save directory is too long"},
    CatalogueEntry{"MESSAGE", "IDS_USERCANCELOP", "The user canceled the operation."},
    CatalogueEntry{"MESSAGE", "IDS_DIRFORMATFAILED",
                   "The directory name has a wrong format or contains characters which are not "
                   "allowed.\nCharacters which are not allowed include *|:\u201D<>and?"},
    CatalogueEntry{"MESSAGE", "IDS_CANNOTOPEN", "The desktop found no program to open this:"},
    CatalogueEntry{"MESSAGE", "IDS_SETTINGSNOTSAVED",
                   "Your settings could not be saved. Please check that the settings folder can "
                   "be written and that the disk is not full."},

    CatalogueEntry{"ABOUTDLG", "IDS_LUMIOABOUT", "Lumio VedOzuz Uzavuvader"},
    CatalogueEntry{"ABOUTDLG", "IDS_LUMIOVERSIONABOUT", "Version:"},
    CatalogueEntry{"ABOUTDLG", "IDS_LUMIOABOUTOK", "OK"},
    CatalogueEntry{"ABOUTDLG", "IDS_LUMIOCOPYRIGHT", "Copyright (C) 2008-2026 Lumio developers."},
    CatalogueEntry{"ABOUTDLG", "IDS_LUMIOLICENSE",
                   "Free software under the GNU General Public License, version 3 or later. "
                   "It comes with no warranty."},
    CatalogueEntry{"ABOUTDLG", "IDS_LUMIOCREDITS", "Built with:"},

    CatalogueEntry{"ANIMATEDDLG", "IDS_ANIMATEDPROGRESS",
                   "Please wait when Lumio VedOzuz Uzavuvader is exiting ..."},

    CatalogueEntry{"POPUPDLG", "IDS_POPUPMES", "has been downloaded and converted successfully."},
    CatalogueEntry{"POPUPDLG", "IDS_POPUPEXPLORER", "Open Folder..."},
    CatalogueEntry{"POPUPDLG", "IDS_POPUPDOWNLOADED", "has been downloaded successfully."},

    CatalogueEntry{"TRAY", "IDS_TRAYSHOW", "Show Window"},
    CatalogueEntry{"TRAY", "IDS_TRAYPAUSEALL", "Pause All"},
    CatalogueEntry{"TRAY", "IDS_TRAYRESUMEALL", "Resume All"},
    CatalogueEntry{"TRAY", "IDS_TRAYQUIT", "Quit"},

    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_TITLE", "Preferences"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_OK", "OK"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_CANCEL", "Cancel"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_RESETDEFAULT", "Reset to Defaults"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_MESSAGE_RESET_DEFAULTS",
                   "This will reset ALL of your options.  Do you wish to continue?"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_PROXY_NULL", "Proxy Server can not empty!"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_PROXY_USER_COLON",
                   "The proxy user name can not contain a colon (:)!"},
    CatalogueEntry{"PREFERENCEDLG", "IDS_PREFERENCE_PROXY_LOGIN_TOO_LONG",
                   "The proxy user name and password are too long (1535 bytes together at most)!"},

    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_CAPTION", "General"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_UPDATE", "Update"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_AFTER_COMPLETE", "After Completion"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_CHECK_UPDATE", "Auto Check Update"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_PLAY_SOUND", "Play a Sound"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_NOTIFICATION", "Display Notification"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_EXPLORER", "Open Folder"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_DOWNLOADS", "Downloads"},
    CatalogueEntry{"GENERALTAB", "IDS_GENERAL_CHOOSE_STREAM", "Choose the stream after analysis"},

    CatalogueEntry{"PROXYTAB", "IDS_PROXY_CAPTION", "Proxy"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_SETTINGS", "Proxy Settings"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_SERVER", "Proxy:"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_PORT", "Port:"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_GET_FROM_IE", "Get from System"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_LOGIN_SERVER", "Login to Proxy Server."},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_USER", "User:"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_PASSWORD", "Password:"},
    CatalogueEntry{"PROXYTAB", "IDS_PROXY_NOT_FOUND", "Proxy Not Found!"},

    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_NAME", "Downloads"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_TITLE", "Title"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_SITE", "Site"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_FORMAT", "Output"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_SIZE", "Size"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_PROGRESS", "Progress"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_SPEED", "Speed"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_TIMELEFT", "Time Left"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_STATE", "State"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_QUEUED", "Queued"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_ANALYSING", "Analysing"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_DOWNLOADING", "Downloading"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_CONVERTING", "Converting"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_PAUSED", "Paused"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_FINISHED", "Finished"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_FAILED", "Failed"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_STATE_STOPPED", "Stopped"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_PAUSERESUME", "Pause / Resume"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_STOP", "Stop"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_RETRY", "Retry"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_OPEN", "Open"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_SHOWFOLDER", "Show in Folder"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_COPYADDRESS", "Copy Address"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_REMOVE", "Remove from List"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_ADDTOQUEUE", "Add to Queue"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_SHOWLIST", "Show Downloads List"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_LIST_HISTORY", "History..."},
    CatalogueEntry{"DOWNLOADLIST", "IDS_HISTORY_TITLE", "History"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_HISTORY_FILTER", "Filter:"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_HISTORY_CLEAR", "Clear Finished"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_HISTORY_FILE", "File"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_HISTORY_WHEN", "Date"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_GENERAL_QUEUE", "Queue"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_GENERAL_DOWNLOADSATONCE", "Downloads at once:"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_GENERAL_RESUMEATSTART",
                   "Resume unfinished downloads at start"},
    CatalogueEntry{"DOWNLOADLIST", "IDS_GENERAL_RATELIMIT", "Rate limit (KiB/s, 0: none):"},

    CatalogueEntry{"UPDATEDLG", "IDS_UPDATEMES", " New Version is Available!"},
    CatalogueEntry{"UPDATEDLG", "IDS_UPDATEMES1", "Please click here to download: "},

    CatalogueEntry{"STREAMDLG", "IDS_STREAM_TITLE", "Choose the Stream"},
    CatalogueEntry{"STREAMDLG", "IDS_STREAM_PROMPT",
                   "The video is offered in these streams. Which one shall be downloaded?"},
};

}  // namespace

// The span covers the whole constant table in the order written above, grouped by section; it
// stays valid for the whole run because kCatalogue has static storage, and callers can only read
// through it.
std::span<const CatalogueEntry> BuiltInCatalogue() {
    return kCatalogue;
}

// Linear search over the table on every call, with no index or cache, so the cost grows with the
// number of entries; section and key must both match exactly, case and blanks counted, unlike the
// ini reader, which ignores case.
std::string_view BuiltInText(std::string_view section, std::string_view key) {
    // Entries are visited in the order listed, so the search ends at the first entry whose section
    // and key both equal the arguments.
    for (const CatalogueEntry& entry : kCatalogue) {
        // A key found under another section does not count: IDS_GENERAL_QUEUE is found only with
        // section DOWNLOADLIST, not GENERALTAB.
        if (entry.section == section && entry.key == key) {
            // The view refers to the literal stored in the table, which has static storage, so
            // callers may keep it past the call without copying.
            return entry.text;
        }
    }
    // A default-constructed view, with a null data pointer and zero size, when no pair matches.
    return {};
}

// Each call looks up the built-in text first, then asks LoadLangString, with the path from
// GetLanguageFilePath, for the same section and key; the built-in text goes in as the fallback
// argument, so a pair missing from the table passes an empty fallback.
std::string LangText(std::string_view section, std::string_view key) {
    // Returns an owned std::string, whereas BuiltInText returns a view into the table.
    return LoadLangString(section, key, BuiltInText(section, key), GetLanguageFilePath());
}

}  // namespace lumio
