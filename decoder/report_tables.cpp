/*
 * Supplies the fixed texts of Report N1 and puts both report tables into their starting state.
 * Creation sizes the tables first, because a cell can be set only in a row that exists, then
 * copies labels and defaults into the first table. The date arrives as finished text, so
 * formatting stays separate from filling.
 */
#include "decoder/report_tables.h"

#include <cstdio>

namespace tarnik {

const std::array<const char*, kReportOneColumns> kReportOneCaptions = {"Поле", "Колонка 1",
                                                                       "Колонка 2"};
const std::array<const char*, kReportOneColumns> kReportOneColumnNames = {
    "cxGrid_RpOneDBTableView1DBColumn1", "cxGrid_RpOneDBTableView1DBColumn2",
    "cxGrid_RpOneDBTableView1DBColumn3"};

// The index is the table row, so an inserted label would shift every later one away from its
// value. An entry left out would still compile and leave a null pointer at the end.
const std::array<const char*, kReportOneRows> kReportOneLabels = {
    "",
    "Наименование крана, его номер:",
    "",
    "Дата установки ограничителя:",
    "Дата считывания информации:",
    "Версия формата данных:",
    "Идентификационный номер ограничителя:",
    "Количество блоков информации:",
    "Циклов с загрузкой  Q1 = 05 - 24%:",
    "Циклов с загрузкой  Q2 = 25 - 49%:",
    "Циклов с загрузкой  Q3 = 50 - 74%:",
    "Циклов с загрузкой  Q4 = 75 - 99%:",
    "Циклов с загрузкой  Q5   >   100%",
    "Суммарное число рабочих циклов:",
    "Характеристическое число:",
    "Коэф-т распр-я нагрузки ' Kp ' :",
    "Класс использования крана:",
    "Режим нагружения крана:",
    "Группа режима крана:",
    "Суммарное время загрузки Q1:",
    "Суммарное время загрузки Q2:",
    "Суммарное время загрузки Q3:",
    "Суммарное время загрузки Q4:",
    "Суммарное время загрузки Q5:",
    "Общее время загрузки:",
    "Коэф-т распр-я нагрузки ' Km ' :",
    "Класс использования механизма:",
    "Режим нагружения механизма:",
    "Группа режима механизма:",
    "Коэф-т передачи нагрузки:",
    "Грузоподъемность:",
    "Количество моточасов:",
    "Моточас последней перегрузки:",
    "",
    "Подпись (ФИО):",
    "Дата:",
};

std::string FormatIsoDate(int year, int month, int day) {
  char text[32];
  // The widths are minimums: month 3 becomes 03, but year 12024 keeps five digits. The values are
  // not checked against the calendar.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

void CreateReportTables(ReportTable& report_one, ReportTable& report_two, const std::string& date) {
  report_one.SetRecordCount(kReportOneRows);
  report_two.SetRecordCount(0);
  // Opened after the resizing, so a changed row count notifies the observer separately; the cell
  // writes below give one notification when the batch closes.
  ScopedUpdate batch(report_one);
  for (std::size_t row = 0; row < kReportOneRows; ++row) {
    report_one.SetValue(row, 1, kReportOneLabels[row]);
    // Column 2 at creation: the two user rows' defaults, the date, and the
    // empty texts of the spacer rows 0 and 2; rows 3..33 are not written.
    switch (row) {
      case 0:
      case 2:
        // Has an effect only on a table that already had its 36 rows, where it clears an older
        // text.
        report_one.SetValue(row, kValueColumn, "");
        break;
      case kRowCrane:
        report_one.SetValue(row, kValueColumn, kDefaultCrane);
        break;
      case kRowSignature:
        report_one.SetValue(row, kValueColumn, kDefaultSignature);
        break;
      case kRowDate:
        report_one.SetValue(row, kValueColumn, date);
        break;
      default:
        break;
    }
  }
}

}  // namespace tarnik
