#include "batch/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/cores.h"
#include "io/bytes.h"
#include "io/jpeg_turn.h"
#include "review/report.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

namespace {

constexpr int kDefaultDpi = 300;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The one place standard error is written while a batch runs: a message
// first clears the progress line, which is then drawn again.
class Reporter {
 public:
  Reporter(std::string command, int total, bool progress)
      : command_(std::move(command)), total_(total), progress_(progress) {}

  void Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "skewmend %s: %s\n", command_.c_str(), text.c_str());
    if (shown_) Draw();
  }

  void FileDone(int pages, int turned) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++files_;
    pages_ += pages;
    turned_ += turned;
    if (!progress_) return;
    std::fputs("\r\033[K", stderr);
    Draw();
    shown_ = true;
  }

  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  int pages() const { return pages_; }
  int turned() const { return turned_; }

 private:
  void Draw() {
    const double elapsed = Seconds(Clock::now() - start_);
    const double rate = elapsed > 0 ? pages_ / elapsed : 0;
    const double left = files_ > 0 ? elapsed / files_ * (total_ - files_) : 0;
    std::fprintf(stderr, "skewmend %s: %d/%d files, %.1f pages/s, %d:%02d left",
                 command_.c_str(), files_, total_, rate,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    std::fflush(stderr);
  }

  std::mutex mutex_;
  const std::string command_;
  const int total_;
  const bool progress_;
  const Clock::time_point start_ = Clock::now();
  bool shown_ = false;
  int files_ = 0, pages_ = 0, turned_ = 0;
};

// Time spent in each stage, summed over the threads.
struct StageTimes {
  std::atomic<long long> read{0}, work{0}, write{0};

  static void Add(std::atomic<long long>* total, Clock::time_point since) {
    total->fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(
                         Clock::now() - since)
                         .count());
  }
};

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

// A file's failure stays its own: running out of memory on one, or any
// other exception on its way, is reported under its name and the rest of the
// batch goes on.  The body's status, or kExitFailure with `error` set
// (after `where`, when it is given).
template <typename Body>
int Contained(const Body& body, const std::string& where, std::string* error) {
  std::string what;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    what = e.what();
  }
  *error = where.empty() ? what : where + ": " + what;
  return kExitFailure;
}

struct FileResult {
  int status = 0;
  int pages = 0;   // done
  int turned = 0;  // of them, turned by a quarter or half turn
};

// --dpi over the file's own; one of the two given stands for both, none is
// the usual scan's.
void ApplyResolution(const int dpi[2], Raster* r) {
  if (dpi[0] > 0) {
    r->xdpi = dpi[0];
    r->ydpi = dpi[1];
  } else if (r->xdpi <= 0 || r->ydpi <= 0) {
    const int given = std::max(r->xdpi, r->ydpi);
    r->xdpi = r->ydpi = given > 0 ? given : kDefaultDpi;
  }
}

// Runs `one(i)` for every file i on `threads` threads; the worst status.
struct PoolResult {
  int worst = 0, failed = 0;
};
PoolResult RunPool(int threads, int total, Reporter* reporter,
                   const std::function<FileResult(int)>& one) {
  std::atomic<int> next{0}, failed{0}, worst{0};
  auto worker = [&] {
    for (int i; (i = next.fetch_add(1)) < total;) {
      const FileResult r = one(i);
      if (r.status != 0) {
        failed.fetch_add(1);
        int w = worst.load();
        while (r.status > w && !worst.compare_exchange_weak(w, r.status)) {
        }
      }
      reporter->FileDone(r.pages, r.turned);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  reporter->Finish();
  // 2 says the command line is wrong and nothing was done: a file refused
  // for its own name or content, when others were done, is one failure more.
  int status = worst.load();
  if (status == kExitUsage && failed.load() < total) status = kExitFailure;
  return {status, failed.load()};
}

// `writes`: the command writes pages (else it only looks at them).
void PrintSummary(const std::string& command, int total, int failed,
                  const Reporter& reporter, Clock::time_point start,
                  int threads, const StageTimes& times, bool writes) {
  const double elapsed = Seconds(Clock::now() - start);
  const int pages = reporter.pages();
  const std::string turned = reporter.turned() == 0
                                 ? ""
                                 : ", " + std::to_string(reporter.turned()) +
                                       (writes ? " turned" : " found turned");
  const std::string failures =
      failed > 0 ? "; " + std::to_string(failed) + " failed" : "";
  char stages[160];
  std::snprintf(stages, sizeof stages,
                writes ? "reading %.2f s, processing %.2f s, writing %.2f s"
                       : "reading %.2f s, processing %.2f s",
                times.read.load() / 1e6, times.work.load() / 1e6,
                times.write.load() / 1e6);
  auto plural = [](int n, const char* one) {
    return n == 1 ? one : (std::string(one) + "s");
  };
  std::fprintf(stderr,
               "skewmend %s: %d of %d files done (%d %s%s) in %.2f s, %.1f "
               "pages/s on %d %s; %s of thread time%s\n",
               command.c_str(), total - failed, total, pages,
               plural(pages, "page").c_str(), turned.c_str(), elapsed,
               elapsed > 0 ? pages / elapsed : 0.0, threads,
               plural(threads, "thread").c_str(), stages, failures.c_str());
}

// --report DIR: the report opened (null without one); false when DIR cannot
// hold it, said on standard error.  `writes`: the command writes pages.
bool OpenReport(const std::string& command, const std::string& dir, bool writes,
                std::unique_ptr<BatchReport>* report) {
  if (dir.empty()) return true;
  *report = std::make_unique<BatchReport>();
  std::string error;
  if ((*report)->Open(dir, command, writes, &error)) return true;
  Failure(command, "--report: " + error);
  return false;
}

// Writes the report's page, when there is one; the run's exit status.
int FinishReport(const std::string& command, BatchReport* report,
                 Clock::time_point start, int threads, int status) {
  if (!report) return status;
  std::string error;
  if (!report->Finish(Seconds(Clock::now() - start), threads, &error)) {
    Failure(command, "--report: " + error);
    return std::max(status, kExitFailure);
  }
  std::fprintf(stderr, "skewmend %s: report in %s/index.html\n",
               command.c_str(), report->dir().c_str());
  return status;
}

int Jobs(int asked) { return asked > 0 ? asked : UsableCores(); }

class FileRun {
 public:
  // `page_threads` pages of one file are worked on at once.
  FileRun(const FileOptions& o, const PageJob& job, int page_threads,
          Reporter* reporter, StageTimes* times, BatchReport* report)
      : o_(o),
        job_(job),
        page_threads_(page_threads),
        reporter_(reporter),
        times_(times),
        report_(report) {}

  FileResult Run(int file, const std::string& in, const std::string& out) {
    FileResult result;
    std::string error;
    file_ = file;
    result.status = Contained([&] { return Convert(in, out, &result, &error); },
                              in == "-" ? "standard input" : in, &error);
    if (result.status != 0) {
      // None of its pages reached the output.
      result.pages = result.turned = 0;
      reporter_->Line(error);
      // The file is not written: none of its pages is done.
      if (report_) report_->FailFile(file, in, error);
    }
    return result;
  }

 private:
  void Report(const std::string& in, const std::string& out, int page,
              const Raster* before, const Raster* after,
              const PageFindings& findings, const std::string& failure) {
    if (!report_) return;
    BatchReport::Entry e;
    e.file = file_;
    e.page = page;
    e.input = in;
    e.output = out;
    e.findings = findings;
    e.failure = failure;
    if (!failure.empty()) e.findings.outcome = Outcome::kFailed;
    report_->AddPage(std::move(e), before, after);
  }

  // `done` counts the pages written.
  int Convert(const std::string& in, const std::string& out, FileResult* done,
              std::string* error) {
    const std::string in_name = in == "-" ? "standard input" : in;
    const std::string out_name = out == "-" ? "standard output" : out;
    struct stat st;
    if (out != "-" && stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *error = out + ": is a folder, not a file to write";
      return kExitFailure;
    }
    FileFormat format = FileFormat::kBmp;
    if (o_.format)
      format = *o_.format;
    else if (out != "-" && !FormatOfPath(out, &format, error))
      return kExitUsage;
    auto started = Clock::now();
    SafeOutput safe;
    if (!safe.Open(out, {in}, o_.policy, error)) return kExitFailure;
    auto reader = OpenImage(in, o_.reading, error);
    StageTimes::Add(&times_->read, started);
    if (!reader) return kExitFailure;
    if (!o_.format && out == "-") format = reader->format();
    const int count = reader->pages();
    if (o_.page > count) {
      *error = in_name + ": has " + std::to_string(count) +
               (count == 1 ? " page" : " pages") + "; --page " +
               std::to_string(o_.page) + " is not one of them";
      return kExitFailure;
    }
    const int first = o_.page > 0 ? o_.page - 1 : 0;
    const int last = o_.page > 0 ? o_.page - 1 : count - 1;
    if (last > first && !FormatHoldsManyPages(format)) {
      *error = in_name + ": has " + std::to_string(count) + " pages, and " +
               out_name + " is a " + FormatName(format) +
               " file, which holds one; write a TIFF file, or pick one with "
               "--page N";
      return kExitFailure;
    }
    WriteSettings settings;
    settings.jpeg_quality = o_.quality;
    settings.png = o_.png;
    auto writer = MakeImageWriter(format, safe.fd(), settings);

    bool written_whole = false;  // the file's bytes turned, not a page
    // Pages are read and written in order; a run of up to page_threads_
    // of them is worked on at once in between.
    for (int chunk = first; chunk <= last; chunk += page_threads_) {
      const int size = std::min(page_threads_, last - chunk + 1);
      std::vector<Page> pages(size);
      std::vector<PageDone> results(size);
      std::vector<std::string> why(size);
      std::vector<int> status(size, 0);
      auto where = [&](int j) {
        return count > 1 ? in_name + " page " + std::to_string(chunk + j + 1)
                         : in_name;
      };
      for (int j = 0; j < size; ++j) {
        started = Clock::now();
        const bool read = reader->Read(chunk + j, &pages[j], &why[j]);
        StageTimes::Add(&times_->read, started);
        if (!read) {
          *error = where(j) + ": " + why[j];
          Report(in, out, chunk + j + 1, nullptr, nullptr, {}, why[j]);
          return kExitFailure;
        }
        ApplyResolution(o_.dpi, &pages[j].raster);
      }
      auto work = [&](int j) {
        const auto began = Clock::now();
        status[j] = Contained(
            [&] {
              results[j].page.icc = pages[j].icc;
              results[j].page.tiff_compression = pages[j].tiff_compression;
              // The threads a run of pages leaves each of them.
              const int threads = std::max(1, page_threads_ / size);
              const int done = job_(pages[j], threads, &results[j], &why[j]);
              Report(in, out, chunk + j + 1, &pages[j].raster,
                     done == 0 ? &results[j].page.raster : nullptr,
                     results[j].findings, done == 0 ? "" : why[j]);
              if (done == 0 && o_.depth != 0 &&
                  o_.depth != results[j].page.raster.bpp)
                results[j].page.raster =
                    ConvertDepth(results[j].page.raster, o_.depth);
              return done;
            },
            "", &why[j]);
        StageTimes::Add(&times_->work, began);
      };
      std::vector<std::thread> helpers;
      for (int j = 1; j < size; ++j) helpers.emplace_back(work, j);
      work(0);
      for (std::thread& t : helpers) t.join();

      for (int j = 0; j < size; ++j) {
        for (const std::string& note : results[j].notes)
          reporter_->Line(where(j) + ": " + note);
        if (status[j] != 0) {
          *error = where(j) + ": " + why[j];
          return status[j];
        }
        started = Clock::now();
        if (count == 1 &&
            WroteLosslessTurn(in, reader->format(), format, pages[j],
                              results[j], safe.fd(), &why[j])) {
          StageTimes::Add(&times_->write, started);
          ++done->pages;
          ++done->turned;
          written_whole = true;
          continue;
        }
        if (!why[j].empty()) {
          *error = out_name + ": " + why[j];
          return kExitFailure;
        }
        std::vector<std::string> changes = pages[j].conversions;
        const Page fitted =
            FitPageToFormat(std::move(results[j].page), format, &changes);
        if (!changes.empty()) {
          if (o_.strict) {
            *error = where(j) +
                     ": refused with --strict, it would need: " + Join(changes);
            return kExitFailure;
          }
          reporter_->Line(where(j) + ": converted: " + Join(changes));
        }
        if (!writer->Add(fitted, &why[j])) {
          *error = out_name + ": " + why[j];
          return kExitFailure;
        }
        StageTimes::Add(&times_->write, started);
        ++done->pages;
        done->turned += results[j].findings.turn != 0;
      }
    }
    started = Clock::now();
    std::string why;
    if (!written_whole && !writer->Finish(&why)) {
      *error = out_name + ": " + why;
      return kExitFailure;
    }
    writer.reset();
    const bool committed = safe.Commit(error);
    StageTimes::Add(&times_->write, started);
    return committed ? 0 : kExitFailure;
  }

  // A JPEG page that is only its input turned, written as JPEG: the input
  // file's coefficients turned, where its size allows, and written to `fd`.
  // False with `error` empty to write the page as usual (and a note when a
  // lossless turn was not possible), or with `error` set on failure.
  bool WroteLosslessTurn(const std::string& in, FileFormat in_format,
                         FileFormat out_format, const Page& page,
                         const PageDone& done, int fd, std::string* error) {
    error->clear();
    if (done.turn_only == 0 || in == "-" || in_format != FileFormat::kJpeg ||
        out_format != FileFormat::kJpeg || o_.depth != 0 ||
        !page.conversions.empty())
      return false;
    std::string bytes, turned, why;
    if (!ReadWholeFile(in, &bytes, &why)) return false;
    const LosslessTurn t =
        TurnJpegLosslessly(bytes, done.turn_only, &turned, &why);
    if (t == LosslessTurn::kNotPerfect)
      reporter_->Line(
          (in == "-" ? "standard input" : in) +
          ": turned by decoding and encoding again: its size is not a whole "
          "number of the JPEG's blocks that way round");
    if (t != LosslessTurn::kDone) return false;
    return WriteAllBytes(fd, turned, error);
  }

  const FileOptions& o_;
  const PageJob& job_;
  const int page_threads_;
  Reporter* reporter_;
  StageTimes* times_;
  BatchReport* report_;
  int file_ = 0;
};

}  // namespace

std::string OutputName(const FileOptions& o, const std::string& input) {
  const std::string name = BaseName(input);
  const std::string ext = Extension(name);
  const std::string stem =
      ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  const std::size_t slash = input.find_last_of("/\\");
  const std::string dir =
      slash == std::string::npos ? "." : input.substr(0, slash);
  std::string out_ext = ext;
  if (o.format) {
    out_ext = Lower(FormatName(*o.format));
    if (out_ext == "jpeg") out_ext = "jpg";
    if (out_ext == "tiff") out_ext = "tif";
  }
  const std::string out_name = out_ext.empty() ? stem : stem + "." + out_ext;
  if (!o.output_dir.empty()) {
    const char last = o.output_dir.back();
    return o.output_dir + (last == '/' || last == '\\' ? "" : "/") + out_name;
  }
  std::string out;
  const std::string& p = o.output_pattern;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::size_t close = p[i] == '{' ? p.find('}', i) : std::string::npos;
    const std::string key =
        close == std::string::npos ? "" : p.substr(i + 1, close - i - 1);
    const std::string* value = key == "name"   ? &name
                               : key == "stem" ? &stem
                               : key == "ext"  ? &ext
                               : key == "dir"  ? &dir
                                               : nullptr;
    if (value != nullptr) {
      out += *value;
      i = close;
    } else {
      out += p[i];
    }
  }
  return out;
}

namespace {

using Work = std::vector<std::pair<std::string, std::string>>;

// The inputs and what each is written to: IN OUT; every input over itself
// with --in-place alone; else a name from --output-dir or --output.  False
// with a message when the command line asks for something else.
bool PlanOutputs(const FileOptions& o, Work* work, std::string* error) {
  const bool named = !o.output_dir.empty() || !o.output_pattern.empty();
  const bool in_place = !named && o.policy.in_place;
  if (!named && !in_place) {
    if (o.files.size() == 2) {
      work->push_back({o.files[0], o.files[1]});
      return true;
    }
    *error = o.files.size() < 2
                 ? "give IN and OUT, or inputs with --output-dir DIR, "
                   "--output PATTERN or --in-place"
                 : std::to_string(o.files.size()) +
                       " files given: for more than one input, give "
                       "--output-dir DIR, --output PATTERN or --in-place";
    return false;
  }
  // IN IN --in-place is one input written over itself, as is a file given
  // twice: replacing it twice would turn it twice.
  std::map<std::string, std::string> inputs;  // key -> input
  for (const std::string& in : o.files) {
    if (in == "-") {
      *error =
          "standard input has no name to write it under; give '- OUT' "
          "without --output-dir, --output or --in-place";
      return false;
    }
    if (in_place && !inputs.emplace(FileKey(in), in).second) continue;
    work->push_back({in, in_place ? in : OutputName(o, in)});
  }
  return true;
}

// No output may be written over another file's input, which would then be
// read already changed or not at all, nor over another output: checked for
// every file before the first is written.
bool CheckOutputsApart(const Work& work, std::string* error) {
  std::map<std::string, std::size_t> inputs, outputs;  // key -> its file
  for (std::size_t i = 0; i < work.size(); ++i)
    inputs.emplace(FileKey(work[i].first), i);
  for (std::size_t i = 0; i < work.size(); ++i) {
    const std::string& out = work[i].second;
    if (out == "-") continue;
    const std::string key = FileKey(out);
    const auto input = inputs.find(key);
    if (input != inputs.end() && FileKey(work[i].first) != key) {
      *error = work[i].first + " would be written to " + out +
               ", which is also an input (" + work[input->second].first +
               "); choose outputs apart from the inputs";
      return false;
    }
    const auto [at, fresh] = outputs.emplace(key, i);
    if (!fresh) {
      *error = work[at->second].first + " and " + work[i].first +
               " would both be written to " + out;
      return false;
    }
  }
  return true;
}

}  // namespace

int RunFiles(const std::string& command, const FileOptions& o,
             const PageJob& job) {
  const bool batch =
      !o.output_dir.empty() || !o.output_pattern.empty() || o.policy.in_place;
  Work work;
  std::string error;
  if (!PlanOutputs(o, &work, &error) || !CheckOutputsApart(work, &error))
    return UsageError(command, error);
  if (!o.output_dir.empty() && !MakeFolder(o.output_dir, &error))
    return Failure(command, error);

  const int total = static_cast<int>(work.size());
  const int jobs = Jobs(o.jobs);
  // Files on threads of their own; a single file's pages share them.
  const int threads = std::max(1, std::min(total, jobs));
  // Fewer files than threads: the threads left over draw each file's pages
  // (a single large scan on every core).
  const int page_threads = std::max(1, jobs / total);
  Reporter reporter(command, total, batch && isatty(2));
  std::unique_ptr<BatchReport> report;
  if (!OpenReport(command, o.report_dir, true, &report)) return kExitFailure;
  StageTimes times;
  const auto start = Clock::now();
  const PoolResult result = RunPool(threads, total, &reporter, [&](int i) {
    FileRun run(o, job, page_threads, &reporter, &times, report.get());
    return run.Run(i, work[i].first, work[i].second);
  });
  if (batch)
    PrintSummary(command, total, result.failed, reporter, start, threads, times,
                 true);
  return FinishReport(command, report.get(), start, threads, result.worst);
}

namespace {

// Looks at every page of input i, adding what it printed to `text`; the
// status, with `error` naming the file or page that failed.
int LookAtFile(const InputOptions& o, const PageLook& look, int i,
               Reporter* reporter, StageTimes* times, BatchReport* report,
               FileResult* done, std::string* text, std::string* error) {
  FileResult& r = *done;
  const std::string& in = o.files[i];
  const std::string in_name = in == "-" ? "standard input" : in;
  auto started = Clock::now();
  auto reader = OpenImage(in, o.reading, error);
  StageTimes::Add(&times->read, started);
  const int count = reader ? reader->pages() : 0;
  if (reader && o.page > count) {
    *error = in_name + ": has " + std::to_string(count) +
             (count == 1 ? " page" : " pages") + "; --page " +
             std::to_string(o.page) + " is not one of them";
    reader.reset();
  }
  r.status = reader ? 0 : kExitFailure;
  if (!reader && report) report->FailFile(i, in, *error);
  const int first = o.page > 0 ? o.page - 1 : 0;
  const int last = o.page > 0 ? o.page - 1 : count - 1;
  for (int index = first; r.status == 0 && index <= last; ++index) {
    PagePlace place;
    place.where =
        count > 1 ? in_name + " page " + std::to_string(index + 1) : in_name;
    place.input = in;
    place.file = i;
    place.page = index + 1;
    place.pages = count;
    Page page;
    PageSeen seen;
    std::string why;
    started = Clock::now();
    const bool read = reader->Read(index, &page, &why);
    StageTimes::Add(&times->read, started);
    if (read) {
      ApplyResolution(o.dpi, &page.raster);
      if (!page.conversions.empty()) {
        if (o.strict) {
          why =
              "refused with --strict, it would need: " + Join(page.conversions);
          r.status = kExitFailure;
        } else {
          reporter->Line(place.where +
                         ": converted: " + Join(page.conversions));
        }
      }
      if (r.status == 0) {
        started = Clock::now();
        r.status = look(place, page, &seen, &why);
        StageTimes::Add(&times->work, started);
      }
    } else {
      r.status = kExitFailure;
    }
    if (report) {
      BatchReport::Entry e;
      e.file = i;
      e.page = place.page;
      e.input = in;
      e.findings = seen.findings;
      if (r.status != 0) {
        e.failure = why;
        e.findings.outcome = Outcome::kFailed;
      }
      report->AddPage(std::move(e), read ? &page.raster : nullptr, nullptr);
    }
    if (r.status != 0) {
      *error = place.where + ": " + why;
      break;
    }
    *text += seen.printed;
    ++r.pages;
    r.turned += seen.findings.turn != 0;
  }
  return r.status;
}

}  // namespace

int LookAtFiles(const std::string& command, const InputOptions& o,
                const PageLook& look, std::FILE* out) {
  const int total = static_cast<int>(o.files.size());
  const int threads = std::max(1, std::min(total, Jobs(o.jobs)));
  Reporter reporter(command, total, total > 1 && isatty(2));
  std::unique_ptr<BatchReport> report;
  if (!OpenReport(command, o.report_dir, false, &report)) return kExitFailure;
  StageTimes times;
  // What each file printed, put out in the order of the inputs.
  std::mutex printing;
  std::vector<std::optional<std::string>> printed(o.files.size());
  std::size_t next_to_print = 0;
  const auto start = Clock::now();
  const PoolResult result = RunPool(threads, total, &reporter, [&](int i) {
    FileResult r;
    std::string text, error;
    r.status = Contained(
        [&] {
          return LookAtFile(o, look, i, &reporter, &times, report.get(), &r,
                            &text, &error);
        },
        o.files[i] == "-" ? "standard input" : o.files[i], &error);
    if (r.status != 0) reporter.Line(error);
    std::lock_guard<std::mutex> lock(printing);
    printed[i] = text;
    for (; next_to_print < printed.size() && printed[next_to_print];
         ++next_to_print)
      std::fputs(printed[next_to_print]->c_str(), out);
    std::fflush(out);
    return r;
  });
  if (total > 1)
    PrintSummary(command, total, result.failed, reporter, start, threads, times,
                 false);
  return FinishReport(command, report.get(), start, threads, result.worst);
}

}  // namespace skewmend::tool
