/* The peer the batch job's long ranges are measured against: a plain C program that computes a
 * birth date's three cycles day by day over a range and writes each day's CSV row as soon as it
 * has it, through stdio. It computes what the batch job computes (single-precision day numbers,
 * 3.14159 for pi, whole percent by floor) and writes the same bytes for a range, so that its time
 * and memory are what streaming costs at the least.
 *
 * batch_stream_peer DD MM YYYY FIRST-YYYY FIRST-MM FIRST-DD DAYS */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static const float before_month[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

static float day_number(int d, int m, int y) {
  const float year = (float)y;
  const float leap = (floorf(year / 4.0f) == year / 4.0f && m > 2) ? 1.0f : 0.0f;
  return before_month[m] + (year * 365.0f - 365.0f + leap + floorf((year - 1.0f) / 4.0f)) + d;
}

static float percent(float n, float birth, float period) {
  const double t = ((double)n - birth) * 2.0 * (double)3.14159f / period;
  return (float)(sin(t) * 100.0);
}

static int days_in(int y, int m) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return lengths[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
}

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  const float birth = day_number(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]));
  int y = atoi(argv[4]), m = atoi(argv[5]), d = atoi(argv[6]);
  const long days = atol(argv[7]);
  static const float periods[3] = {28, 33, 23};
  puts(
      "date,emotional,intellectual,physical,emotional_critical,intellectual_critical,"
      "physical_critical");
  /* A day is critical when its value is 0 or the next day's has the other sign. */
  float now[3], next[3];
  for (int c = 0; c < 3; ++c) now[c] = percent(day_number(d, m, y), birth, periods[c]);
  for (long i = 0; i < days; ++i) {
    int ny = y, nm = m, nd = d + 1;
    if (nd > days_in(y, m)) {
      nd = 1;
      if (++nm > 12) nm = 1, ++ny;
    }
    const float n = day_number(nd, nm, ny);
    int flag[3];
    for (int c = 0; c < 3; ++c) {
      next[c] = percent(n, birth, periods[c]);
      flag[c] = now[c] == 0 || (now[c] < 0 && next[c] > 0) || (now[c] > 0 && next[c] < 0);
    }
    printf("%04d-%02d-%02d,%d,%d,%d,%d,%d,%d\n", y, m, d, (int)floorf(now[0]), (int)floorf(now[1]),
           (int)floorf(now[2]), flag[0], flag[1], flag[2]);
    for (int c = 0; c < 3; ++c) now[c] = next[c];
    y = ny, m = nm, d = nd;
  }
  return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
