// Command lines of the cluster tools: a command word, then "--name value"
// options and "--flag" switches in any order. Each Take/Flag removes what
// it finds; Done() fails on anything left over, so a misspelt option is an
// error, never ignored.
#ifndef QUINTERA_TOOLS_COMMON_OPTIONS_H_
#define QUINTERA_TOOLS_COMMON_OPTIONS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace quintera::tools {

class Options {
 public:
  Options(int argc, char** argv) {
    if (argc > 1) command_ = argv[1];
    for (int i = 2; i < argc; ++i) rest_.emplace_back(argv[i]);
  }

  const std::string& command() const { return command_; }
  const std::string& error() const { return error_; }

  // Optional "--name value"; `value` is left alone when the option is absent.
  bool Take(const std::string& name, std::string& value) {
    for (size_t i = 0; i < rest_.size(); ++i) {
      if (rest_[i] != name) continue;
      if (i + 1 >= rest_.size()) return Error(name + " needs a value");
      value = rest_[i + 1];
      rest_.erase(rest_.begin() + static_cast<long>(i),
                  rest_.begin() + static_cast<long>(i) + 2);
      return true;
    }
    return true;
  }
  bool Take(const std::string& name, std::filesystem::path& value) {
    std::string text;
    if (!Take(name, text)) return false;
    if (!text.empty()) value = text;
    return true;
  }
  // "--name a,b,c" as its comma-separated items (none empty).
  bool TakeList(const std::string& name, std::vector<std::string>& items) {
    std::string text;
    if (!Take(name, text)) return false;
    size_t start = 0;
    while (!text.empty() && start <= text.size()) {
      const size_t comma = text.find(',', start);
      const size_t end = comma == std::string::npos ? text.size() : comma;
      if (end == start) return Error(name + " has an empty item");
      items.push_back(text.substr(start, end - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  }
  bool Flag(const std::string& name, bool& value) {
    for (size_t i = 0; i < rest_.size(); ++i) {
      if (rest_[i] == name) {
        value = true;
        rest_.erase(rest_.begin() + static_cast<long>(i));
        return true;
      }
    }
    return true;
  }
  bool Done() {
    if (!error_.empty()) return false;
    if (!rest_.empty()) return Error("unknown argument " + rest_.front());
    return true;
  }

 private:
  bool Error(std::string message) {
    error_ = message + "\n";
    return false;
  }

  std::string command_;
  std::vector<std::string> rest_;
  std::string error_;
};

}  // namespace quintera::tools

#endif  // QUINTERA_TOOLS_COMMON_OPTIONS_H_
