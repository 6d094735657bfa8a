// Writes the shells' completions for zamancark from its options table: the options that may
// still be given beside those on the line, the values an option takes (one word, a list of words
// separated by commas, a file or a folder), and each option's own description.
//   zamancark-completions bash|zsh|fish
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "texts/texts.h"

namespace {

std::vector<const OptionSpec*> offeredOptions() {
  std::vector<const OptionSpec*> options;
  for (const OptionSpec& option : optionTable()) {
    if (option.offered) options.push_back(&option);
  }
  return options;
}

// The options offered that may not be given once option is (itself among them).
std::vector<const OptionSpec*> shutOutBy(const OptionSpec& option) {
  std::vector<const OptionSpec*> out;
  for (const OptionSpec* other : offeredOptions()) {
    if (!givenTogether(option, *other)) out.push_back(other);
  }
  return out;
}

// The descriptions are chosen when the shell loads the file, from its locale: Turkish where
// it is Turkish (the first of LANGUAGE's list, LC_ALL, LC_MESSAGES and LANG that is set),
// English everywhere else, the C locale included, since the person at a shell prompt reads
// them, not a script.
const Language kEnglish = languageNamed("en").value();

std::string about(const OptionSpec& option, Language language) {
  return std::string(translated(language, option.about));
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

// Readline splits "--format=csv" into "--format", "=" and "csv" (COMP_WORDBREAKS): the value is
// completed as after "--format csv". A comma list offers what is typed up to its last comma
// followed by each word not yet in it, without a space after, so that another comma can follow.
void bash() {
  std::cout << "# bash completion for zamancark, made from its options table\n"
               "declare -gA _zamancark_shut_out=(\n";
  std::string all;
  for (const OptionSpec* option : offeredOptions()) {
    all += (all.empty() ? "" : " ") + option->name;
    std::string names;
    for (const OptionSpec* other : shutOutBy(*option)) names += " " + other->name;
    std::cout << "  [" << option->name << "]=" << shellQuoted(names + " ") << "\n";
  }
  std::cout << ")\n"
               "_zamancark() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "  local word typed last\n"
               "  if [[ $cur == = && $prev == -* ]]; then\n"
               "    cur=\n"
               "  elif [[ $prev == = ]]; then\n"
               "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
               "  fi\n"
               "  case $prev in\n";
  for (const OptionSpec* option : offeredOptions()) {
    if (option->value.empty()) continue;
    std::cout << "    " << option->name << ") ";
    switch (option->completion) {
      case ValueCompletion::Words:
        std::cout << "COMPREPLY=($(compgen -W " << shellQuoted(words(*option)) << " -- \"$cur\"))";
        break;
      case ValueCompletion::WordList:
        std::cout << "typed=${cur%\"${cur##*,}\"} last=${cur##*,}; COMPREPLY=()\n"
                     "      for word in "
                  << words(*option)
                  << "; do\n"
                     "        [[ ,$typed == *,$word,* || $word != \"$last\"* ]] || "
                     "COMPREPLY+=(\"$typed$word\")\n"
                     "      done\n"
                     "      compopt -o nospace 2>/dev/null";
        break;
      case ValueCompletion::File:
        std::cout << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
        break;
      case ValueCompletion::Folder:
        std::cout << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
        break;
      case ValueCompletion::None: std::cout << "COMPREPLY=()"; break;
    }
    std::cout << "; return ;;\n";
  }
  std::cout << "  esac\n"
               "  local shut=' ' offered=()\n"
               "  for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
               "    word=${word%%=*}\n"
               "    [[ $word == -?* ]] && shut+=\"${_zamancark_shut_out[$word]} \"\n"
               "  done\n"
               "  for word in "
            << all
            << "; do\n"
               "    [[ $shut == *\" $word \"* ]] || offered+=(\"$word\")\n"
               "  done\n"
               "  COMPREPLY=($(compgen -W \"${offered[*]}\" -- \"$cur\"))\n"
               "}\n"
               "complete -F _zamancark zamancark\n";
}

// zsh's _arguments specifications: brackets, colons and backslashes in a description are
// escaped, the whole in single quotes.
std::string zshEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Each option names the options it shuts out, so that zsh offers only what may still be given;
// an option with a value is "--name=", which takes the value in its own word or after "=".
void zshArguments(Language language) {
  std::cout << "  _arguments -S \\\n";
  for (const OptionSpec* option : offeredOptions()) {
    std::string shut;
    for (const OptionSpec* other : shutOutBy(*option)) {
      if (other != option) shut += (shut.empty() ? "" : " ") + other->name;
    }
    std::string item = option->wholeRun ? "(- *)" : shut.empty() ? "" : "(" + shut + ")";
    item += option->name;
    if (!option->value.empty()) item += "=";
    if (!option->about.empty()) item += "[" + zshEscaped(about(*option, language)) + "]";
    if (!option->value.empty()) {
      item += ":" + zshEscaped(option->value) + ":";
      switch (option->completion) {
        case ValueCompletion::Words: item += "(" + words(*option) + ")"; break;
        case ValueCompletion::WordList:
          item += "_values -s , " + zshEscaped(option->value) + " " + words(*option);
          break;
        case ValueCompletion::File: item += "_files"; break;
        case ValueCompletion::Folder: item += "_files -/"; break;
        case ValueCompletion::None: item += " "; break;
      }
    }
    std::cout << "    " << shellQuoted(item) << " \\\n";
  }
  std::cout << "    && return 0\n";
}

void zsh() {
  std::cout << "#compdef zamancark\n"
               "# zsh completion for zamancark, made from its options table\n"
               "if [[ ${${LANGUAGE%%:*}:-${LC_ALL:-${LC_MESSAGES:-$LANG}}} == tr* ]]; then\n";
  zshArguments(kTurkish);
  std::cout << "else\n";
  zshArguments(kEnglish);
  std::cout << "fi\n";
}

void fishCompletions(Language language);

// An option is offered while none that it cannot go with is on the line (the option before the
// word being completed does not count when that word is its value); a comma list's words come
// from a function that leaves out those already in the list.
void fish() {
  std::string valued;
  for (const OptionSpec* option : offeredOptions()) {
    if (!option->value.empty()) valued += " " + option->name;
  }
  std::cout << "# fish completion for zamancark, made from its options table\n"
               "complete -c zamancark -f\n"
               "function __zamancark_free\n"
               "    set -l tokens (commandline -opc)\n"
               "    set -e tokens[1]\n"
               "    if contains -- \"$tokens[-1]\""
            << valued
            << "\n"
               "        set -e tokens[-1]\n"
               "    end\n"
               "    for token in $tokens\n"
               "        contains -- (string replace -r -- '=.*' '' $token) $argv; and return 1\n"
               "    end\n"
               "    return 0\n"
               "end\n"
               "function __zamancark_list\n"
               "    set -l token (string replace -r -- '^--[^=]*=' '' (commandline -ct))\n"
               "    set -l typed (string replace -r -- '[^,]*$' '' $token)\n"
               "    set -l given (string split -- , $typed)\n"
               "    for word in $argv\n"
               "        contains -- $word $given; or printf '%s%s\\n' $typed $word\n"
               "    end\n"
               "end\n"
               "function __zamancark_turkish\n"
               "    for value in (string split -- : \"$LANGUAGE\")[1] \"$LC_ALL\" \"$LC_MESSAGES\" "
               "\"$LANG\"\n"
               "        if test -n \"$value\"\n"
               "            string match -q -- 'tr*' $value\n"
               "            return\n"
               "        end\n"
               "    end\n"
               "    return 1\n"
               "end\n"
               "if __zamancark_turkish\n";
  fishCompletions(kTurkish);
  std::cout << "else\n";
  fishCompletions(kEnglish);
  std::cout << "end\n";
}

void fishCompletions(Language language) {
  for (const OptionSpec* option : offeredOptions()) {
    const bool isLong = option->name.rfind("--", 0) == 0;
    std::cout << "    complete -c zamancark " << (isLong ? "-l " : "-s ")
              << option->name.substr(isLong ? 2 : 1);
    std::string shut;
    for (const OptionSpec* other : shutOutBy(*option)) shut += " " + other->name;
    std::cout << " -n " << shellQuoted("__zamancark_free" + shut);
    if (!option->value.empty()) {
      switch (option->completion) {
        case ValueCompletion::Words: std::cout << " -x -a " << shellQuoted(words(*option)); break;
        case ValueCompletion::WordList:
          std::cout << " -x -a " << shellQuoted("(__zamancark_list " + words(*option) + ")");
          break;
        case ValueCompletion::File: std::cout << " -r -F"; break;
        case ValueCompletion::Folder: std::cout << " -x -a '(__fish_complete_directories)'"; break;
        case ValueCompletion::None: std::cout << " -x"; break;
      }
    }
    if (!option->about.empty()) std::cout << " -d " << shellQuoted(about(*option, language));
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
