// Writes the shells' completions for zamancark from its options table: the options, the values
// an option takes (a list, a file or a folder), and each option's first help words.
//   zamancark-completions bash|zsh|fish
#include <iostream>
#include <string>

#include "cli/cli.h"

namespace {

// An option's description: its help lines without the option's own words, on one line.
std::string summary(const OptionSpec& option) {
  std::string text;
  std::size_t start = 0;
  bool first = true;
  while (start < option.help.size()) {
    std::size_t end = option.help.find('\n', start);
    if (end == std::string::npos) end = option.help.size();
    std::string line = option.help.substr(start, end - start);
    start = end + 1;
    if (first) {  // the words after the option's own, which end in a gap of two blanks
      first = false;
      std::size_t at = 24;
      while (at < line.size() && !(line[at] != ' ' && line[at - 1] == ' ' && line[at - 2] == ' '))
        ++at;
      line = at < line.size() ? line.substr(at) : "";
    }
    const std::size_t words = line.find_first_not_of(' ');
    if (words == std::string::npos) continue;
    text += (text.empty() ? "" : " ") + line.substr(words);
  }
  return text;
}

std::string words(const OptionSpec& option) {
  std::string out;
  for (std::string_view w : option.words) out += (out.empty() ? "" : " ") + std::string(w);
  return out;
}

// Text inside single quotes of a POSIX shell or fish.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void bash() {
  std::cout << "# bash completion for zamancark, made from its options table\n"
               "_zamancark() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "  case $prev in\n";
  std::string all;
  for (const OptionSpec& option : optionTable()) {
    if (!option.offered) continue;
    all += (all.empty() ? "" : " ") + option.name;
    if (option.value.empty()) continue;
    std::cout << "    " << option.name << ") ";
    switch (option.completion) {
      case ValueCompletion::Words:
        std::cout << "COMPREPLY=($(compgen -W " << shellQuoted(words(option)) << " -- \"$cur\"))";
        break;
      case ValueCompletion::File:
        std::cout << "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))";
        break;
      case ValueCompletion::Folder:
        std::cout << "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\"))";
        break;
      case ValueCompletion::None: std::cout << "COMPREPLY=()"; break;
    }
    std::cout << "; return ;;\n";
  }
  std::cout << "  esac\n"
               "  COMPREPLY=($(compgen -W "
            << shellQuoted(all)
            << " -- \"$cur\"))\n"
               "}\n"
               "complete -F _zamancark zamancark\n";
}

// zsh's _arguments specifications: brackets, colons and backslashes in a description are
// escaped, the whole in single quotes.
std::string zshDescription(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void zsh() {
  std::cout << "#compdef zamancark\n"
               "# zsh completion for zamancark, made from its options table\n"
               "_arguments \\\n";
  for (const OptionSpec& option : optionTable()) {
    if (!option.offered) continue;
    const std::string description = summary(option);
    std::string item = option.name;
    if (!description.empty()) item += "[" + zshDescription(description) + "]";
    if (!option.value.empty()) {
      item += ":" + zshDescription(option.value) + ":";
      switch (option.completion) {
        case ValueCompletion::Words: item += "(" + words(option) + ")"; break;
        case ValueCompletion::File: item += "_files"; break;
        case ValueCompletion::Folder: item += "_files -/"; break;
        case ValueCompletion::None: item += " "; break;
      }
    }
    std::cout << "  " << shellQuoted(item) << " \\\n";
  }
  std::cout << "  && return 0\n";
}

void fish() {
  std::cout << "# fish completion for zamancark, made from its options table\n"
               "complete -c zamancark -f\n";
  for (const OptionSpec& option : optionTable()) {
    if (!option.offered) continue;
    const bool isLong = option.name.rfind("--", 0) == 0;
    std::cout << "complete -c zamancark " << (isLong ? "-l " : "-s ")
              << option.name.substr(isLong ? 2 : 1);
    if (!option.value.empty()) {
      switch (option.completion) {
        case ValueCompletion::Words: std::cout << " -x -a " << shellQuoted(words(option)); break;
        case ValueCompletion::File: std::cout << " -r -F"; break;
        case ValueCompletion::Folder: std::cout << " -x -a '(__fish_complete_directories)'"; break;
        case ValueCompletion::None: std::cout << " -x"; break;
      }
    }
    const std::string description = summary(option);
    if (!description.empty()) std::cout << " -d " << shellQuoted(description);
    std::cout << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shell = argc == 2 ? argv[1] : "";
  if (shell == "bash") {
    bash();
  } else if (shell == "zsh") {
    zsh();
  } else if (shell == "fish") {
    fish();
  } else {
    std::cerr << "kullanım / usage: zamancark-completions bash|zsh|fish\n";
    return 2;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
