#include "grade/sections.h"

#include <algorithm>
#include <map>

#include "interface/player.h"

namespace grade {

std::vector<Section> sections_of(const std::vector<Student>& roster,
                                 const std::vector<Grade>& grades) {
  // The points of every phase; the full mark is less.
  std::int32_t every_phase = 0;
  for (int phase = 1; phase <= 7; ++phase) {
    every_phase += points[phase];
  }
  std::vector<Section> sections;
  std::vector<std::vector<std::int32_t>> marks;
  std::map<std::string, std::size_t> place;
  for (std::size_t s = 0; s < roster.size() && s < grades.size(); ++s) {
    const auto [at, added] =
        place.try_emplace(roster[s].section, sections.size());
    if (added) {
      sections.emplace_back().name = roster[s].section;
      marks.emplace_back();
    }
    Section& section = sections[at->second];
    const Grade& grade = grades[s];
    ++section.students;
    section.absent += grade.absent ? 1 : 0;
    section.passed_all += !grade.absent && grade.grade >= every_phase ? 1 : 0;
    marks[at->second].push_back(grade.absent ? 0 : grade.grade);
  }
  for (std::size_t k = 0; k < sections.size(); ++k) {
    std::vector<std::int32_t>& all = marks[k];
    std::sort(all.begin(), all.end());
    double sum = 0;
    for (const std::int32_t mark : all) {
      sum += mark;
    }
    const std::size_t n = all.size();
    sections[k].mean = sum / static_cast<double>(n);
    sections[k].median = (all[(n - 1) / 2] + all[n / 2]) / 2.0;
  }
  return sections;
}

void write_sections(const std::vector<Section>& sections, std::FILE* out) {
  std::fputs("by section (absent students graded 0):\n", out);
  for (const Section& section : sections) {
    std::fprintf(
        out,
        "  %s: %zu %s, %zu handed in, %zu absent, %zu passed every "
        "phase; mean %.1f, median %g\n",
        section.name.empty() ? "(no section)" : printable(section.name).c_str(),
        section.students, section.students == 1 ? "student" : "students",
        section.students - section.absent, section.absent, section.passed_all,
        section.mean, section.median);
  }
}

}  // namespace grade
