// The batch job: the table once, then the files, then the report.
#include "batch/batch.h"

#include "files/files.h"
#include "hosts/hosts.h"

namespace {

void writeWhole(const std::filesystem::path& path, std::string_view content) {
  const WriteResult result = writeFileWhole(path, content);
  if (!result.ok()) throw BatchError(path.string() + " yazılamadı: " + result.error);
}

// A file to its path, or to out when it is stdout: whether it went to out. What goes to out
// reaches stdout only when the whole job has been done, through the caller's checked writes.
bool writeOutput(const std::filesystem::path& path, std::string_view content, std::ostream& out) {
  if (!isStandardOutput(path)) {
    writeWhole(path, content);
    return false;
  }
  out << content;
  return true;
}

}  // namespace

std::string calendarFile(const BatchTable& table, std::time_t stamp,
                         const std::filesystem::path& executable) {
  using Make = bool (*)(const BatchTable*, std::time_t, std::string*);
  Make make = nullptr;
  try {
    make = reinterpret_cast<Make>(
        moduleEntry("takvim modülü", "zamancark-calendar.so", "zcCalendarFile", executable));
  } catch (const std::runtime_error& e) {
    throw BatchError(e.what());
  }
  std::string text;
  if (!make(&table, stamp, &text)) throw BatchError("takvim dosyası oluşturulamadı");
  return text;
}

void runBatch(const BatchRequest& request, std::ostream& out) {
  const BatchTable table = computeTable(request);
  bool fileOnStdout = false;
  if (request.icsFile)
    fileOnStdout =
        writeOutput(*request.icsFile, calendarFile(table, request.stamp, request.executable), out);
  if (request.svgFile) fileOnStdout |= writeOutput(*request.svgFile, svgPicture(table), out);
  if (request.pngDir) writeChartImages(request, *request.pngDir);
  if (fileOnStdout) return;
  switch (request.report) {
    case BatchReport::Values: writeValues(table, request.format, out); break;
    case BatchReport::Critical: writeCritical(table, request.format, out); break;
    case BatchReport::Today: writeToday(table, request.format, request.ascii, out); break;
  }
}
