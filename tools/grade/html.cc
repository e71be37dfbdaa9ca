#include "grade/html.h"

#include <algorithm>
#include <cstdio>

#include "common/escape.h"
#include "common/io.h"
#include "driver/run_end.h"

namespace grade {
namespace {

constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>Quizmaze grades</title>
<style>
body { font-family: sans-serif; margin: 2em; color: #222; background: #fff; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
td.n { text-align: right; }
#rows th { cursor: pointer; background: #eee; }
svg text { font-size: 12px; fill: #222; }
</style>
</head>
<body>
<h1>Quizmaze grades</h1>
)";
static_assert(std::string_view(kHead).starts_with(kPageSignature));

// Sorts the table of rows by the column clicked, numbers as numbers; a
// second click reverses.
constexpr char kTail[] = R"(<script>
document.querySelectorAll('#rows th').forEach(function (th, column) {
  th.addEventListener('click', function () {
    var body = document.querySelector('#rows tbody');
    var up = th.dataset.up !== '1';
    th.dataset.up = up ? '1' : '0';
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = a.cells[column].textContent, y = b.cells[column].textContent;
      var nx = parseFloat(x), ny = parseFloat(y);
      var order = !isNaN(nx) && !isNaN(ny) ? nx - ny : x.localeCompare(y);
      return up ? order : -order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
});
</script>
</body>
</html>
)";

std::string cell(const std::string& text, bool number = false) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

std::string number(std::size_t value) {
  return cell(std::to_string(value), true);
}

// Bars of the score histogram, one per reachable score, counts on top.
std::string histogram_svg(const Figures& figures) {
  constexpr int kBar = 48;
  constexpr int kHeight = 160;
  std::size_t most = 1;
  for (const auto& [score, count] : figures.histogram) {
    most = std::max(most, count);
  }
  const int width = static_cast<int>(figures.histogram.size()) * kBar + 20;
  std::string svg = staff::formatted(
      "<svg id=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"%d\" height=\"%d\" role=\"img\"><title>Files per "
      "score</title>\n",
      width, kHeight + 50);
  int x = 10;
  for (const auto& [score, count] : figures.histogram) {
    const int bar = static_cast<int>(count * kHeight / most);
    const int top = kHeight + 20 - bar;
    svg += staff::formatted(
        "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" "
        "fill=\"#3a6ea5\"/><text x=\"%d\" y=\"%d\" "
        "text-anchor=\"middle\">%zu</text><text x=\"%d\" y=\"%d\" "
        "text-anchor=\"middle\">%d</text>\n",
        x + 4, top, kBar - 8, bar, x + kBar / 2, top - 4, count, x + kBar / 2,
        kHeight + 38, score);
    x += kBar;
  }
  return svg + "</svg>\n";
}

// One bar per phase: the share of the files run that passed it.
std::string funnel_svg(const Figures& figures) {
  constexpr int kRow = 24;
  constexpr int kLength = 400;
  std::string svg = staff::formatted(
      "<svg id=\"funnel\" xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"%d\" height=\"%d\" role=\"img\"><title>Files that passed "
      "each phase</title>\n",
      kLength + 180, 8 * kRow + 10);
  for (std::size_t phase = 1; phase <= 8; ++phase) {
    const std::size_t passed = figures.passed[phase];
    const int length =
        figures.run == 0 ? 0 : static_cast<int>(passed * kLength / figures.run);
    const int y = static_cast<int>(phase - 1) * kRow + 5;
    const std::string name =
        phase == 8 ? "secret" : "phase " + std::to_string(phase);
    svg += staff::formatted(
        "<text x=\"0\" y=\"%d\">%s</text><rect x=\"70\" y=\"%d\" "
        "width=\"%d\" height=\"%d\" fill=\"#4d9a5b\"/><text x=\"%d\" "
        "y=\"%d\">%s</text>\n",
        y + 15, name.c_str(), y, length, kRow - 6, 76 + length, y + 15,
        percent_of(passed, figures.run).c_str());
  }
  return svg + "</svg>\n";
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    text += (text.empty() ? "" : "; ") + staff::html_escape(item);
  }
  return text;
}

// The students' part: counts, the review queue, the absent list.
std::string students_head(const ClassView& course) {
  const std::vector<Student>& roster = *course.roster;
  const std::vector<Grade>& grades = *course.grades;
  std::vector<std::int32_t> all;
  std::size_t absent = 0;
  double sum = 0;
  for (const Grade& grade : grades) {
    all.push_back(grade.absent ? 0 : grade.grade);
    absent += grade.absent ? 1 : 0;
    sum += all.back();
  }
  std::sort(all.begin(), all.end());
  const std::size_t n = all.size();
  const double median = n == 0 ? 0 : (all[(n - 1) / 2] + all[n / 2]) / 2.0;
  char line[200];
  std::snprintf(line, sizeof line,
                "<p id=\"students\">%zu students: %zu handed in, %zu absent. "
                "Grade: mean %.1f, median %g (out of %d), absent as 0.</p>\n",
                n, n - absent, absent,
                n == 0 ? 0.0 : sum / static_cast<double>(n), median, max_score);
  std::string page = line;
  page +=
      "<h2>To review</h2>\n<table id=\"review\">\n<tr><th>kind</th>"
      "<th>students</th><th>files</th><th>evidence</th><th>choice</th>"
      "</tr>\n";
  for (const ReviewCase& c : *course.review) {
    page += "<tr>" + cell(kReviewKindNames[static_cast<std::size_t>(c.kind)]) +
            cell(joined(c.students)) + cell(joined(c.files)) +
            cell(staff::html_escape(c.evidence)) +
            cell(staff::html_escape(c.choice)) + "</tr>\n";
  }
  page +=
      "</table>\n<h2>Absent</h2>\n<table id=\"absent\">\n"
      "<tr><th>roster ID</th></tr>\n";
  for (std::size_t s = 0; s < roster.size(); ++s) {
    if (grades[s].absent) {
      page += "<tr>" + cell(staff::html_escape(roster[s].id)) + "</tr>\n";
    }
  }
  page += "</table>\n";
  if (course.sections != nullptr && !course.sections->empty()) {
    page +=
        "<h2>Sections</h2>\n<table id=\"sections\">\n<tr><th>section</th>"
        "<th>students</th><th>handed in</th><th>absent</th><th>passed every "
        "phase</th><th>mean</th><th>median</th></tr>\n";
    for (const Section& section : *course.sections) {
      char mean[32];
      char middle[32];
      std::snprintf(mean, sizeof mean, "%.1f", section.mean);
      std::snprintf(middle, sizeof middle, "%g", section.median);
      page += "<tr>" +
              cell(section.name.empty() ? "(no section)"
                                        : staff::html_escape(section.name)) +
              number(section.students) +
              number(section.students - section.absent) +
              number(section.absent) + number(section.passed_all) +
              cell(mean, true) + cell(middle, true) + "</tr>\n";
    }
    page += "</table>\n";
  }
  return page;
}

// A row per student, in roster order.
std::string students_table(const ClassView& course,
                           const std::vector<Row>& rows) {
  std::string page =
      "<h2>Students</h2>\n<table id=\"roster\">\n<tr><th>roster ID</th>"
      "<th>grade</th><th>files</th><th>file</th><th>notes</th></tr>\n";
  for (std::size_t s = 0; s < course.roster->size(); ++s) {
    const Grade& grade = (*course.grades)[s];
    page += "<tr>" + cell(staff::html_escape((*course.roster)[s].id)) +
            cell(std::to_string(grade.grade), true) + number(grade.files) +
            cell(grade.chosen == kNoRow
                     ? ""
                     : staff::html_escape(rows[grade.chosen].path)) +
            cell(joined(grade.notes)) + "</tr>\n";
  }
  return page + "</table>\n";
}

}  // namespace

std::string html_page(const std::vector<Row>& rows, const Figures& figures,
                      const ClassView* course) {
  std::string page = kHead;
  if (course != nullptr) {
    page += students_head(*course);
  }
  char overview[160];
  std::snprintf(overview, sizeof overview,
                "<p id=\"overview\">%zu files, %zu run. Score: mean %.1f, "
                "median %g (out of %d).</p>\n",
                figures.files, figures.run, figures.mean, figures.median,
                max_score);
  page += overview;
  page +=
      "<h2>Outcomes</h2>\n<table id=\"outcomes\">\n"
      "<tr><th>outcome</th><th>files</th></tr>\n";
  for (std::size_t i = 0; i < kOutcomeNames.size(); ++i) {
    page += "<tr>" + cell(kOutcomeNames[i]) + number(figures.outcomes[i]) +
            "</tr>\n";
  }
  page += "</table>\n<h2>Scores</h2>\n" + histogram_svg(figures);
  page += "<h2>Phases</h2>\n" + funnel_svg(figures) +
          "<table id=\"phases\">\n<tr><th>phase</th><th>passed</th><th>of "
          "files run</th><th>stopped by a wrong answer</th><th>stopped by "
          "giving none</th></tr>\n";
  for (std::size_t phase = 1; phase <= 8; ++phase) {
    page += "<tr>" + cell(phase == 8 ? "secret" : std::to_string(phase)) +
            number(figures.passed[phase]) +
            cell(percent_of(figures.passed[phase], figures.run), true) +
            number(figures.wrong[phase]) + number(figures.none[phase]) +
            "</tr>\n";
  }
  page +=
      "</table>\n<h2>Most common failures</h2>\n<table id=\"failures\">\n"
      "<tr><th>files</th><th>phase</th><th>message</th></tr>\n";
  for (const auto& failure : figures.failures) {
    // clang 14 cannot capture a structured binding in a lambda.
    const std::string& message = failure.first;
    const std::size_t count = failure.second;
    // Each phase has messages of its own: the first row with the message
    // says which.
    const auto with = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
      return r.failed_phase != 0 && r.failure_message == message;
    });
    page += "<tr>" + number(count) +
            cell(with == rows.end() ? "" : std::to_string(with->failed_phase),
                 true) +
            cell(staff::html_escape(message)) + "</tr>\n";
  }
  page +=
      "</table>\n<h2>Notes</h2>\n<table id=\"notes\">\n"
      "<tr><th>files</th><th>note</th></tr>\n";
  for (const auto& [note, count] : figures.notes) {
    page += "<tr>" + number(count) + cell(staff::html_escape(note)) + "</tr>\n";
  }
  page += "</table>\n";
  if (course != nullptr) {
    page += students_table(*course, rows);
  }
  page +=
      "<h2>Files</h2>\n<table id=\"rows\">\n<thead><tr>"
      "<th>path</th><th>user ID</th><th>score</th><th>phases passed</th>"
      "<th>secret</th><th>failed phase</th><th>outcome</th><th>notes</th>"
      "</tr></thead>\n<tbody>\n";
  for (const Row& row : rows) {
    const std::string notes = staff::html_escape(staff::join(row.notes, "; "));
    // As in the CSV: a file that never ran has no numbers.
    const bool ran = was_run(row.outcome);
    page += "<tr>" + cell(staff::html_escape(row.path)) +
            cell(staff::html_escape(row.user_id)) +
            cell(ran ? std::to_string(row.score) : "", true) +
            cell(ran ? std::to_string(row.phases_passed) : "", true) +
            cell(ran ? staff::kSecretNames[static_cast<std::size_t>(row.secret)]
                     : "") +
            cell(row.failed_phase == 0 ? "" : std::to_string(row.failed_phase),
                 true) +
            cell(kOutcomeNames[static_cast<std::size_t>(row.outcome)]) +
            cell(notes) + "</tr>\n";
  }
  return page + "</tbody>\n</table>\n" + kTail;
}

}  // namespace grade
