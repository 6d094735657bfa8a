// The batch job: the table's header once, then the files, then the report, each written as its
// days are computed.
#include "batch/batch.h"

#include <system_error>
#include <utility>
#include <vector>

#include "files/files.h"

namespace {

// A file to its path, whole or not at all.
template <typename Write>
void writeFile(Language language, const std::filesystem::path& path, Write write) {
  OutputFile file(path);
  ChunkBuffer buffer(
      [&file](const char* bytes, std::size_t size) { return file.write(bytes, size); });
  std::ostream stream(&buffer);
  if (file.ok()) {
    write(stream);
    stream.flush();
  }
  const WriteResult result = file.commit();
  if (!result.ok()) {
    throw BatchError(formatText(translated(language, "{} yazılamadı: {}"),
                                {path.string(), translated(language, result.error)}));
  }
}

// Where a file's bytes land: its folder with every link resolved, and the name itself followed
// while it is a link (to a file not yet there, too).
std::filesystem::path landing(std::filesystem::path path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  path = fs::absolute(path, ignored);
  for (int links = 0; links < 40 && fs::is_symlink(path, ignored); ++links) {
    const fs::path target = fs::read_symlink(path, ignored);
    if (target.empty()) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  const fs::path folder = fs::weakly_canonical(path.parent_path(), ignored);
  return (folder.empty() ? path.parent_path() : folder) / path.filename();
}

// Two files asked for that would land on one (through a link, or the same name twice): the one
// written later would silently replace the other, so the job refuses before writing either.
void refuseSharedLanding(const BatchRequest& request) {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  if (request.icsFile && !isStandardOutput(*request.icsFile))
    files.emplace_back(landing(*request.icsFile), request.icsFile->string());
  if (request.svgFile && !isStandardOutput(*request.svgFile))
    files.emplace_back(landing(*request.svgFile), request.svgFile->string());
  if (request.pngDir) {
    for (const char* name : {"duygusal.png", "zihinsel.png", "fiziksel.png"})
      files.emplace_back(landing(*request.pngDir / name), (*request.pngDir / name).string());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (files[i].first == files[j].first)
        throw BatchError(
            formatText(translated(request.pc.language,
                                  "{} ile {} aynı dosyaya yazılacaktı: ikisi de yazılmadı"),
                       {files[i].second, files[j].second}));
    }
  }
}

}  // namespace

void runBatch(const BatchRequest& request, std::ostream& out) {
  refuseSharedLanding(request);
  const BatchTable table = computeTable(request);
  const auto calendar = [&](std::ostream& to) {
    writeCalendar(table, request.stamp, request.remindDays, to);
  };
  const auto picture = [&](std::ostream& to) { writeSvg(table, request.theme, to); };
  // The files first, each whole; what goes to stdout (the one file given as "-", else the
  // report) only when they all are, so that a failed file leaves nothing on stdout either.
  if (request.icsFile && !isStandardOutput(*request.icsFile))
    writeFile(request.pc.language, *request.icsFile, calendar);
  if (request.svgFile && !isStandardOutput(*request.svgFile))
    writeFile(request.pc.language, *request.svgFile, picture);
  if (request.pngDir) writeChartImages(request, *request.pngDir);
  if (request.icsFile && isStandardOutput(*request.icsFile)) return calendar(out);
  if (request.svgFile && isStandardOutput(*request.svgFile)) return picture(out);
  switch (request.report) {
    case BatchReport::Values:
      if (request.format == BatchFormat::Plot) {
        writePlot(table, out);
      } else {
        writeValues(table, request.format, out);
      }
      break;
    case BatchReport::Critical: writeCritical(table, request.format, out); break;
    case BatchReport::Today:
      writeToday(table, request.format, request.ascii, request.shortLine, out);
      break;
  }
}
