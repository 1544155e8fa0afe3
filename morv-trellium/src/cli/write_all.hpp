#pragma once
// Whole-buffer writes to a file descriptor, and the operating system's error text.
#include <string>
#include <string_view>

namespace morv::cli {

// "No such file or directory (os error 2)": the system's text for an error number.
std::string os_error_message(int error_number);

class WriteResult {
 public:
  static WriteResult success() { return WriteResult(0, false); }
  static WriteResult os_error(int error_number) { return WriteResult(error_number, false); }
  static WriteResult nothing_written() { return WriteResult(0, true); }

  bool ok() const { return error_number_ == 0 && !nothing_written_; }
  int error_number() const { return error_number_; }
  // "failed to write whole buffer" when a write stored no byte, else the system's error.
  std::string message() const;

 private:
  WriteResult(int error_number, bool nothing_written)
      : error_number_(error_number), nothing_written_(nothing_written) {}
  int error_number_;
  bool nothing_written_;
};

// Writes every byte, repeating writes that a signal interrupted.
WriteResult write_all(int fd, std::string_view bytes);

}  // namespace morv::cli
