#pragma once
// The open dialog as the desktop's file chooser: zenity, started directly
// (no shell), its answer read from a pipe.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace cvk {

// zenity's arguments for a dialog: --file-selection, the title, the preset
// (a folder or a file to preselect) and one --file-filter per filter, each
// pattern also in upper case so that charts named in capitals show.
std::vector<std::string> ZenityArguments(const std::string& title, const std::string& preset,
                                         const std::vector<FileFilter>& filters);

class ZenityFileChooser : public IFileChooser {
  public:
    // `program`: the chooser to run, looked up on PATH.
    explicit ZenityFileChooser(std::string program = "zenity") : program_(std::move(program)) {}
    bool chooseExistingFile(const std::string& title, const std::string& preset,
                            const std::vector<FileFilter>& filters, std::string& chosen,
                            const std::function<void()>& whileWaiting = {}) override;
    // Ends a dialog still open (the program ends while it waits on one).
    void closeOpenDialog();

  private:
    std::string program_;
    pid_t open_ = 0;  // the dialog's process while it is open
};

}  // namespace cvk
