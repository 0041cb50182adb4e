#pragma once
// What quenbry-export's exit status says: 0 the CSV is there, else where the run stopped.
#include <string>
#include <vector>

namespace quenbry {

enum ExportExit : int {
    ExitDelivered = 0,
    ExitUnexpected = 1,       // a status the table does not know, or an error of the program itself
    ExitBadArguments = 2,     // the command line, or the span refused by the field rules; nothing sent
    ExitSettings = 3,         // the settings file could not be loaded (or its folder entered)
    ExitRequestFile = 4,      // the request file could not be written
    ExitUpload = 5,           // the request file could not be uploaded
    ExitOldCsvRemains = 6,    // the previous CSV could not be removed from the server folder
    ExitRemoteCommand = 7,    // the extraction command could not be started
    ExitDownload = 8,         // the CSV could not be downloaded
    ExitCsvInUse = 9,         // another program holds the previous CSV open
    ExitNotOpened = 10,       // --open: the CSV is there, the spreadsheet did not start
    ExitRequestReplaced = 11, // another request replaced ours on the server: the CSV may be its
    ExitAnotherRun = 12,      // another run holds the working folder or SAVE_PATH; nothing done
};

struct ExportExitRow {
    ExportExit code;
    const char* status;    // the workflow's final status text that ends with it; "" none
    const char* meaning;   // for --help
};

// Every code, in order.
const std::vector<ExportExitRow>& ExportExitTable();

// The code for the workflow's final status text: "" is ExitDelivered; a text the table does not
// hold is ExitUnexpected.
ExportExit ExitCodeForStatus(const std::string& finalStatus);

}  // namespace quenbry
