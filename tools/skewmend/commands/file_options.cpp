/*
 * Defines the options for reading and writing image files in two sets: a full one for commands
 * that write pages and a smaller one for commands that only look at them. Both sets are built from
 * the same small helpers, so a limit or a spelling changes in one place. CLI11 stores the values
 * through the pointers given here when it parses the command line, so the options object must
 * still exist then. In the help both sets stand under the heading "Files", apart from the FILE
 * positional, which stays with the arguments.
 */
#include "commands/file_options.h"

#include <string>

#include "commands/command_line.h"

namespace skewmend::tool {

namespace {

// The options that read files, shared by the commands that write pages and
// those that only look at them; each says in its own words what they do.
CLI::Option* AddPageNumberOption(CLI::App* app, int* page) {
  return AddValueOption(app, "--page", "N",
                        "only page N (from 1) of a multi-page input (default: "
                        "every page, in order)",
                        "a page number from 1 to 65535",
                        [page](const std::string& text, std::string*) {
                          // 0 is refused here, so a page number still at 0 after parsing can stand
                          // for "no page picked", as the find command tests it.
                          return ParseInteger(text, 1, 65535, page);
                        });
}

CLI::Option* AddStrictFlag(CLI::App* app, const std::string& help,
                           bool* strict) {
  // Without flag override CLI11 refuses a value on the flag, such as --strict=false, so the flag
  // can only turn the setting on.
  return app->add_flag("--strict", *strict, help)->disable_flag_override();
}

CLI::Option* AddKeepDamagedFlag(CLI::App* app, ReadSettings* reading) {
  return app
      ->add_flag("--keep-damaged", reading->keep_damaged,
                 "read a cut-off or damaged JPEG, PNG or TIFF as far as it "
                 "decodes (the rest grey in a JPEG, white in the others), "
                 "with a note, instead of refusing it")
      ->disable_flag_override();
}

CLI::Option* AddJobsOption(CLI::App* app, const std::string& help, int* jobs) {
  return AddValueOption(
      app, "-j,--jobs", "N", help,
      "a number of threads from 1 to " + std::to_string(kMaxJobs),
      [jobs](const std::string& text, std::string*) {
        // The limit is the constant that the message above prints, so the two cannot drift apart.
        // Text out of range leaves *jobs as it was, at its default.
        return ParseInteger(text, 1, kMaxJobs, jobs);
      });
}

CLI::Option* AddReportOption(CLI::App* app, const std::string& help,
                             std::string* dir) {
  return app->add_option("--report", *dir, help)->option_text("DIR");
}

}  // namespace

void AddOutputPolicyOptions(CLI::App* app, const std::string& what,
                            OutputPolicy* policy) {
  CLI::Option* overwrite =
      app->add_flag("-f,--overwrite", policy->overwrite,
                    "replace " + what + " that exists already")
          ->disable_flag_override();
  // A callback rather than a second bound flag, since both options steer the one
  // policy->overwrite. Excluding the other makes -f together with -n an error, instead of letting
  // their order on the command line decide.
  app->add_flag_callback(
         "-n,--no-overwrite", [policy] { policy->overwrite = false; },
         "never replace " + what +
             " that exists (the default): it is reported and not written")
      ->excludes(overwrite);
}

void AddFileOptions(CLI::App* app, const std::string& what, FileOptions* o) {
  // Options that the command, or CLI11 itself, put on the app before this call. The loop at the
  // end starts from this count, so those keep their own help group.
  const std::size_t before = app->get_options().size();
  app->add_option("FILE", o->files,
                  "IN OUT: " + what +
                      " and the file to write; or only inputs, with "
                      "--output-dir or --output. '-' is standard input or "
                      "output")
      ->required();
  // Kept in a variable because --output must exclude it: the two are rival ways of naming the
  // outputs.
  CLI::Option* dir =
      app->add_option("--output-dir", o->output_dir,
                      "write each output into DIR (made if missing) under its "
                      "input's name")
          ->option_text("DIR");
  app->add_option("-o,--output", o->output_pattern,
                  "name each output after PATTERN, in which {name}, {stem}, "
                  "{ext} and {dir} are the input's file name, the name "
                  "without its extension, the extension and the folder "
                  "(for instance '{dir}/{stem}-upright.tif')")
      ->option_text("PATTERN")
      ->excludes(dir);
  AddOutputPolicyOptions(app, "an output file", &o->policy);
  app->add_flag("--in-place", o->policy.in_place,
                "replace each input with its result: every FILE is an input "
                "(no OUT); with --output-dir or --output, allow an output to "
                "be its own input. A read-only input also needs -f")
      ->disable_flag_override();
  AddValueOption(app, "--format", "bmp|png|tiff|jpeg",
                 "the output format (default: told by the output's "
                 "extension, or for '-' the input's)",
                 "bmp, png, tiff or jpeg",
                 [o](const std::string& text, std::string* why) {
                   // Parsed into a local, so that o->format is set only once the name is known and
                   // this build supports it.
                   FileFormat f;
                   if (!FormatOfName(text, &f)) return false;
                   // A known format that is not built in gets its own message through *why. An
                   // unknown name leaves *why empty, and AddValueOption then lists the accepted
                   // names instead.
                   if (!FormatBuiltIn(f)) {
                     *why = std::string("this build of skewmend has no ") +
                            FormatName(f) + " support";
                     return false;
                   }
                   o->format = f;
                   return true;
                 });
  AddPageNumberOption(app, &o->page);
  AddStrictFlag(app,
                "refuse an image that would need converting (16-bit, alpha, "
                "palette, 2 or 4 bits, or a page the output format cannot "
                "hold) instead of converting it with a note",
                &o->strict);
  AddKeepDamagedFlag(app, &o->reading);
  AddValueOption(app, "--png-compression", "fast|small",
                 "PNG outputs: fast (default; about the size libpng's own "
                 "default gives, in a third of its time) or small (zlib's "
                 "highest level, every row filter tried: a few per cent "
                 "smaller, several times slower)",
                 "fast or small", [o](const std::string& text, std::string*) {
                   // The spelling is checked first, since the choice below takes whatever is not
                   // "fast" as "small".
                   if (text != "fast" && text != "small") return false;
                   o->png = text == "fast" ? PngCompression::kFast
                                           : PngCompression::kSmall;
                   return true;
                 });
  AddValueOption(
      app, "--quality", "Q", "JPEG output quality from 1 to 100 (default 90)",
      "a quality from 1 to 100", [o](const std::string& text, std::string*) {
        return ParseInteger(text, 1, 100, &o->quality);
      });
  AddJobsOption(app, "pages processed at once (default: one per core)",
                &o->jobs);
  // Hands over the array itself, whose two elements the parser fills: one number on the command
  // line sets both.
  AddDpiOption(app,
               "the input's resolution, written to the output (default: the "
               "input's own, or 300)",
               o->dpi);
  AddDepthOption(app, "write the output at this depth (default: the input's)",
                 &o->depth);
  AddReportOption(app,
                  "also write DIR/index.html, a page to check the run in a "
                  "browser: every page's thumbnails before and after (in "
                  "DIR/pages), its tilt, evidence, confidence, outcome and "
                  "overlay, sortable, with the pages that need a look; an "
                  "earlier report in DIR is replaced",
                  &o->report_dir);
  // After the command's own options in its help.
  const auto options = app->get_options();
  // CLI11 lists options in the order they were added, so the ones from `before` on are those added
  // above. The positional is skipped because a group of its own would move it out of the
  // arguments. An option the command adds after this call is not regrouped.
  for (std::size_t i = before; i < options.size(); ++i)
    if (!options[i]->get_positional()) options[i]->group("Files");
}

// The group is set on each option as it is added, so this may be called at any point among the
// command's own options. The helpers return their CLI::Option for that purpose. There are no
// output names, formats or overwrite policy here; a command that writes a picture of its own adds
// AddOutputPolicyOptions itself, as find does for --overlay.
void AddInputOptions(CLI::App* app, const std::string& what, InputOptions* o) {
  app->add_option("FILE", o->files, what + "; '-' is standard input")
      ->required();
  AddPageNumberOption(app, &o->page)->group("Files");
  AddStrictFlag(app,
                "refuse an image that would need converting instead of "
                "converting it with a note",
                &o->strict)
      ->group("Files");
  AddKeepDamagedFlag(app, &o->reading)->group("Files");
  AddJobsOption(app, "files looked at at once (default: one per core)",
                &o->jobs)
      ->group("Files");
  AddDpiOption(app, "the input's resolution (default: the input's own, or 300)",
               o->dpi)
      ->group("Files");
  AddReportOption(app,
                  "also write DIR/index.html, a page to check the pages in a "
                  "browser: every page's thumbnail (in DIR/pages), its tilt, "
                  "evidence, confidence, orientation and overlay, sortable, "
                  "with the pages that need a look; an earlier report in DIR "
                  "is replaced",
                  &o->report_dir)
      ->group("Files");
}

}  // namespace skewmend::tool
