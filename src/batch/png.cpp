// The three chart screens of a month, drawn on an emulated PC of their own as the program draws
// them, as PNG files.
#include <memory>

#include "app/machine.h"
#include "batch/batch.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "files/files.h"
#include "platform/null_host.h"
#include "platform/render.h"
#include "vga/vga.h"

void writeChartImages(const BatchRequest& request, const std::filesystem::path& dir) {
  static const std::array<std::pair<ChartStep, const char*>, 3> images = {{
      {ChartStep::Emotional, "duygusal.png"},
      {ChartStep::Intellectual, "zihinsel.png"},
      {ChartStep::Physical, "fiziksel.png"},
  }};
  const int year = request.year ? request.year : request.today.year;
  const int month = request.month ? request.month : request.today.month;
  // The images are drawn on a machine of their own, which shows nothing (on the heap: the frame
  // buffer is large).
  NullHost none;
  const auto machine = std::make_unique<Machine>(request.pc, none);
  Machine& m = *machine;
  PrepareChartSequence(m.sequence, request.birthDate, static_cast<int16>(year),
                       static_cast<int16>(month));
  std::string error;
  OutputFolder folder = OutputFolder::make(dir, error);
  if (!error.empty()) {
    throw BatchError(
        formatText(translated(request.pc.language, "grafik klasörüne yazılamıyor: {} — {}"),
                   {dir.string(), translated(request.pc.language, error)}));
  }
  GSCREEN(m.graphics(), 1);
  GCOLOR(m.graphics(), 14, 0);
  GFONT(m.graphics(), 1);
  // All three are written before any is renamed into place: a failure leaves the folder as
  // it was, an earlier run's images included.
  std::vector<std::unique_ptr<OutputFile>> files;
  for (const auto& [step, name] : images) {
    SampleCycle(m.sequence, ChartPeriod(step));
    SelectChart(m.chart(), step);
    DrawChart(m.chart(), request.birthDate);
    files.push_back(std::make_unique<OutputFile>(dir / name));
    encodePng(*files.back(), renderDisplayIndexed(m.pc));
    if (!files.back()->ok()) break;
  }
  const auto failed = [&](const OutputFile& file, std::string why) {
    const std::string shown = file.target().string();
    files.clear();  // the images not yet renamed are given up
    folder.discard();
    throw BatchError(
        formatText(translated(request.pc.language, "grafik dosyası yazılamadı: {} ({})"),
                   {shown, translated(request.pc.language, why)}));
  };
  for (const auto& file : files) {
    if (!file->ok()) failed(*file, file->error());
  }
  for (const auto& file : files) {
    const WriteResult result = file->commit();
    if (!result.ok()) failed(*file, result.error);
  }
}
