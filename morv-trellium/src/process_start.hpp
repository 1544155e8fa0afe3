#pragma once

namespace morv::tool {

// Opens each closed standard stream on /dev/null (so that no file the tool opens takes its
// number and receives log lines), and ignores SIGPIPE (so a closed pipe is a write error).
void prepare_process();

}  // namespace morv::tool
