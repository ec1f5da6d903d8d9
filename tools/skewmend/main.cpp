// skewmend: rotate, deskew, measure and replay real image files with the
// library, from a shell.  This file only puts the subcommands together:
// each lives in its own file, and a new one is one more line in kCommands.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "io/image_file.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace skewmend::tool {

namespace {

constexpr AddCommand kCommands[] = {
    AddRotateCommand, AddDeskewCommand,   AddSizeCommand,
    AddReplayCommand, AddTestPageCommand, AddFindCommand,
};

std::string CommandList(const std::vector<Command>& commands) {
  std::string list;
  for (std::size_t i = 0; i < commands.size(); ++i)
    list += (i == 0                     ? ""
             : i + 1 == commands.size() ? " or "
                                        : ", ") +
            commands[i].app->get_name();
  return list;
}

std::string FormatsText() {
  std::string formats = "BMP";
  for (FileFormat f : {FileFormat::kPng, FileFormat::kTiff, FileFormat::kJpeg})
    if (FormatBuiltIn(f)) formats += std::string(", ") + FormatName(f);
  return "Image files: " + formats +
         ", an input's told by its content, an output's by its extension or "
         "--format; 1, 8 and 24 bits per pixel, others converted with a "
         "note.\nExit status: 0 done, 1 a file or the library failed, 2 the "
         "command line is wrong.";
}

// CLI11's wording of a few mistakes, said the way the rest of the tool
// says things.
std::string Describe(const CLI::ParseError& e) {
  const std::string m = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) == nullptr) return m;
  const std::size_t colon = m.find(": ");
  const std::string name = m.substr(0, colon);
  if (colon != std::string::npos && m.size() > 8 &&
      m.compare(m.size() - 8, 8, " missing") == 0)
    return "option " + name + " needs a value";
  if (colon != std::string::npos && m.compare(colon + 2, 7, "At Most") == 0)
    return "option " + name + " is given more than once";
  const std::size_t override_at = m.find(" was given a disallowed flag");
  if (override_at != std::string::npos)
    return "option --" + m.substr(0, override_at) + " takes no value";
  return m;
}

int Unexpected(const std::string& command, const std::string& word,
               const char* what) {
  return UsageError(
      command, (word.size() > 1 && word[0] == '-' ? "unknown option '"
                                                  : std::string(what) + " '") +
                   word + "'");
}

// "--" ends the options: every word after it is a file, even one that
// starts with '-' or is named like a command.  CLI11 loses words after the
// mark once a positional is filled, so the mark is taken out here and such
// a word given as the same file under "./".
std::vector<std::string> WordsWithoutEndOfOptions(
    int argc, char** argv, const std::vector<Command>& commands) {
  std::vector<std::string> words(argv, argv + argc);
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] != "--") continue;
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t j = i; j < words.size(); ++j) {
      bool command = words[j] == "help";
      for (const Command& c : commands)
        command |= c.app->get_name() == words[j];
      if (command || (words[j].size() > 1 && words[j][0] == '-') ||
          words[j] == "++")
        words[j] = "./" + words[j];
    }
    break;
  }
  return words;
}

// The tool's own help, not that of the subcommand given.
std::string TopHelp(const CLI::App& tool) {
  return tool.get_formatter()->make_help(&tool, tool.get_name(),
                                         CLI::AppFormatMode::Normal);
}

int Run(int argc, char** argv) {
  CLI::App tool(
      "Rotates, deskews, measures and replays image files with the Skewmend "
      "library. Each command has --help.",
      "skewmend");
  // What the subcommands inherit comes first.
  tool.formatter(MakeHelpFormatter());
  tool.set_help_flag("-h,--help", "shows this help");
  tool.allow_extras();
  tool.require_subcommand(0, 1);
  std::vector<Command> commands;
  for (AddCommand add : kCommands) {
    commands.push_back(add(&tool));
    commands.back().app->group("Commands");
  }

  std::string help_topic;
  CLI::App* help =
      tool.add_subcommand("help", "shows the options of COMMAND, or this list")
          ->group("Commands");
  help->add_option("COMMAND", help_topic, "a command");
  tool.set_version_flag("--version", "skewmend " SKEWMEND_TOOL_VERSION,
                        "prints the tool's version");
  tool.footer(FormatsText());

  const auto parsed = [&]() -> CLI::App* {
    const auto given = tool.get_subcommands();
    return given.empty() ? nullptr : given.front();
  };
  std::vector<std::string> words =
      WordsWithoutEndOfOptions(argc, argv, commands);
  std::vector<char*> word_pointers;
  for (std::string& w : words) word_pointers.push_back(w.data());
  try {
    tool.parse(static_cast<int>(word_pointers.size()), word_pointers.data());
  } catch (const CLI::CallForHelp&) {
    CLI::App* given = parsed();
    std::fputs(given ? given->help("skewmend").c_str() : TopHelp(tool).c_str(),
               stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", tool.version().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    CLI::App* given = parsed();
    // A stray word is more often the cause of a missing option than not.
    if (given != nullptr && !given->remaining().empty() &&
        dynamic_cast<const CLI::RequiredError*>(&e) != nullptr)
      return Unexpected(given->get_name(), given->remaining().front(),
                        "unexpected argument");
    return UsageError(given ? given->get_name() : "", Describe(e));
  }

  CLI::App* given = parsed();
  if (given != nullptr && given != help) WarnAboutUnreadSettings();
  if (given == nullptr)
    return tool.remaining().empty()
               ? UsageError("", "no command given (one of " +
                                    CommandList(commands) + ")")
               : Unexpected("", tool.remaining().front(), "unknown command");
  if (!given->remaining().empty())
    return Unexpected(given->get_name(), given->remaining().front(),
                      "unexpected argument");
  if (given == help) {
    if (help_topic.empty()) {
      std::fputs(TopHelp(tool).c_str(), stdout);
      return 0;
    }
    for (const Command& c : commands)
      if (c.app->get_name() == help_topic) {
        std::fputs(c.app->help("skewmend").c_str(), stdout);
        return 0;
      }
    return UsageError("help", "unknown command '" + help_topic + "' (" +
                                  CommandList(commands) + ")");
  }
  for (const Command& c : commands)
    if (c.app == given) return c.run();
  return kExitFailure;
}

// Every page of a batch allocates and frees a few buffers of several MiB.
// By default glibc gives each such buffer fresh pages from the kernel and
// returns them on free, so every page of every thread faults its memory in
// again, and the page faults of all the threads queue on the one address
// space.  Here every buffer up to the largest image comes from the heap and
// stays there when freed, to be reused by the next page (the memory goes
// back when the process ends).  One heap for all threads: a thread's own
// heap holds at most 64 MiB and is unmapped whenever it empties, which a
// colour page's scan and result together overflow.  The threads allocate
// only a few large buffers a page, so the shared heap's lock costs nothing
// measurable.
void KeepPageBuffersInTheHeap() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMaxPixelBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMaxPixelBytes));
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

}  // namespace skewmend::tool

int main(int argc, char** argv) {
  skewmend::tool::KeepPageBuffersInTheHeap();
  skewmend::tool::InstallOutputCleanup();
  try {
    return skewmend::tool::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "skewmend: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skewmend: %s\n", e.what());
  }
  return skewmend::tool::kExitFailure;
}
