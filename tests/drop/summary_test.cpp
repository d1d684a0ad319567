/*
 * Pins down the exact Russian text that reports a batch of printed files. Small builders make the
 * results, tables of cases pass lists of them to dropSummary, and the tests compare the whole text
 * and, in the table tests, the allPrinted flag. The plural and sentence helpers are checked on
 * their own first, because the wording they produce turns up inside the expected summaries. No
 * state is changed across tests, so they can run in any order.
 */
#include "drop/summary.h"

#include <gtest/gtest.h>

#include "printers/problem.h"

namespace dv {
namespace {

// The last two digits decide first: 11, 12 and 14 take the third form, also after hundreds, as
// 111, 112 and 1012 show. Otherwise the last digit decides: 1 takes the first form, 2 to 4 the
// second, and 0 or 5 the third. So 101 gives "one" while 111 gives "many".
TEST(Plural, ThreeForms) {
  struct {
    long long n;
    const char* form;
  } cases[] = {{0, "many"},   {1, "one"},    {2, "few"},    {3, "few"},    {4, "few"},
               {5, "many"},   {11, "many"},  {12, "many"},  {14, "many"},  {20, "many"},
               {21, "one"},   {22, "few"},   {25, "many"},  {101, "one"},  {104, "few"},
               {111, "many"}, {112, "many"}, {1001, "one"}, {1012, "many"}};
  for (const auto& c : cases) EXPECT_EQ(pluralRu(c.n, "one", "few", "many"), c.form) << c.n;
}

// The number, a space and the matching noun form. Zero is spelled out as "0 этикеток" and does not
// become an empty string.
TEST(Plural, LabelsText) {
  const std::pair<long long, const char*> cases[] = {
      {1, "1 этикетка"},   {2, "2 этикетки"},   {5, "5 этикеток"},     {11, "11 этикеток"},
      {21, "21 этикетка"}, {22, "22 этикетки"}, {112, "112 этикеток"}, {0, "0 этикеток"}};
  for (auto [n, text] : cases) EXPECT_EQ(labelsText(n), text);
}

// White space is trimmed at both ends, the first letter is raised and a period is added unless the
// text already ends in a period, question mark or exclamation mark. The letters ё and é take two
// bytes in UTF-8, so raising only the first byte would not do. A closing quote does not count as
// an ending, and text of nothing but white space stays empty instead of becoming a lone period.
TEST(Sentence, TidiesAnErrorText) {
  const std::pair<const char*, const char*> cases[] = {
      {"принтер занят другой печатью больше 10 минут",
       "Принтер занят другой печатью больше 10 минут."},
      {"  ёлка \n", "Ёлка."},
      {"connection refused", "Connection refused."},
      {"Уже готово.", "Уже готово."},
      {"Правда?", "Правда?"},
      {"Да!", "Да!"},
      {"", ""},
      {" \t ", ""},
      {"école", "École."},
      {"«кавычка»", "«кавычка»."},
      {"5 минут", "5 минут."},
  };
  for (auto [in, out] : cases) EXPECT_EQ(sentence(in), out) << in;
}

// The initializers here and in the next two builders are positional: name, label count, warning,
// error, then the sentence about placement. Reordering the fields of dropResult would break them.
// An empty optional error is what makes a result count as printed.
dropResult printed(std::string name, int labels, std::string warn = "") {
  return {std::move(name), labels, std::move(warn), std::nullopt, "", {}};
}
// The label count and warning can be set on a failed file too, so that a case can show they leave
// no trace in the summary.
dropResult failed(std::string name, std::string error, int labels = 0, std::string warn = "") {
  return {std::move(name), labels, std::move(warn), Error(std::move(error)), "", {}};
}
// The third argument fills the placement sentence, which the summary puts after the label count
// and before a warning.
dropResult placed(std::string name, int labels, std::string said) {
  return {std::move(name), labels, "", std::nullopt, std::move(said), {}};
}

// Printed, and the printer said `status` right after the data.
dropResult said(std::string name, int labels, std::string status) {
  // Starting from a printed result keeps the error empty, so a status alone does not turn the file
  // into a failed one.
  dropResult r = printed(std::move(name), labels);
  r.Status = std::move(status);
  return r;
}

// Already a finished sentence, so it must come through unchanged and can be joined to the expected
// text as it stands.
const char* kNotOurs =
    "Dorvanelle печатает PDF, PNG, JPG и файлы для принтера ZPL или TSPL, а этот файл не из них.";
const char* kWide = "Картинка больше этикетки 58×40 мм, край не поместился.";

// One file is named; several are only counted. Once a file of several fails, the text switches to
// "N из M", names the first failed file with its error and gives the rest as a number. After that
// come the first placement sentence and the first warning of the printed files, one of each at
// most.
TEST(DropSummary, EveryCase) {
  struct {
    const char* what;
    std::vector<dropResult> results;
    std::string text;
    // Expected allPrinted: one error makes it false, a warning does not, and an empty list counts
    // as true.
    bool all;
  } cases[] = {
      {"no results", {}, "", true},
      {"one printed", {printed("box.pdf", 3)}, "Напечатал «box.pdf»: 3 этикетки.", true},
      {"several printed",
       {printed("a.pdf", 5), printed("b.png", 1), printed("c.zpl", 6)},
       "Напечатал 3 файла: 12 этикеток.",
       true},
      {"five printed",
       {printed("1", 1), printed("2", 1), printed("3", 1), printed("4", 1), printed("5", 1)},
       "Напечатал 5 файлов: 5 этикеток.",
       true},
      {"one failed",
       {failed("notes.txt", kNotOurs)},
       std::string("«notes.txt» не напечатался. ") + kNotOurs,
       false},
      {"some failed",
       {printed("x.pdf", 1), failed("a.pdf", "В PDF нет ни одной страницы."),
        failed("b.txt", kNotOurs), printed("y.pdf", 1), failed("c", "Файл пустой.")},
       "Напечатал 2 из 5. «a.pdf» не напечатался. В PDF нет ни одной страницы. И ещё 2 файла не "
       "напечатались.",
       false},
      {"one printed with a warning",
       {printed("logo.png", 1, kWide)},
       std::string("Напечатал «logo.png»: 1 этикетка. ") + kWide,
       true},
      {"two failed of two",
       {failed("a.pdf", "файл пустой"), failed("b.pdf", "Файл пустой.")},
       "Напечатал 0 из 2. «a.pdf» не напечатался. Файл пустой. И ещё 1 файл не напечатался.",
       false},
      {"a warning after a failure, the failed file's warning ignored",
       {failed("a.pdf", "сломался", 2, "warning of a failed file"), printed("logo.png", 1, kWide),
        printed("big.png", 1, "second warning")},
       std::string("Напечатал 2 из 3. «a.pdf» не напечатался. Сломался. ") + kWide,
       false},
      {"placed on the roll",
       {placed("a4.pdf", 4, "На листе A4 нашёл 4 этикетки.")},
       "Напечатал «a4.pdf»: 4 этикетки. На листе A4 нашёл 4 этикетки.",
       true},
      {"the first sentence of a printed file, before the first warning",
       {failed("x.pdf", "сломался", 1),
        placed("l.pdf", 1, "Повернул этикетку, чтобы она легла на рулон."),
        printed("logo.png", 1, kWide), placed("m.pdf", 1, "second")},
       std::string(
           "Напечатал 3 из 4. «x.pdf» не напечатался. Сломался. Повернул этикетку, чтобы она "
           "легла на рулон. ") +
           kWide,
       false},
      {"failed error text made a sentence",
       {failed("a", "  connection refused ")},
       "«a» не напечатался. Connection refused.",
       false},
  };
  for (const auto& c : cases) {
    // In "some failed" three of five results carry an error, hence "2 из 5". The first of them,
    // a.pdf, is named, which leaves 3 - 1 = 2 for "И ещё 2 файла".
    DropSummary s = dropSummary(c.results);
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.allPrinted, c.all) << c.what;
  }
}

// The data is in the printer, so the files count as sent; the text says what
// the printer reported and that the labels come out once that is put right.
TEST(DropSummary, WhatThePrinterSaid) {
  // Conditions such as "ready", "printing" or "spooler: printed" add nothing to the text. A
  // problem changes the opening verb to "Отправил", unless a file failed, when the "N из M"
  // opening stays. The closing sentence is singular for one label and plural for the totals of 2
  // and 5 used here.
  struct {
    const char* what;
    std::vector<dropResult> results;
    std::string text;
    bool all;
  } cases[] = {
      {"ready", {said("box.pdf", 1, "ready")}, "Напечатал «box.pdf»: 1 этикетка.", true},
      {"printing, a queue, nothing",
       {said("a.pdf", 1, "printing"), said("b.pdf", 1, "spooler: printed"), said("c.pdf", 1, "")},
       "Напечатал 3 файла: 3 этикетки.",
       true},
      {"head open and out of paper",
       {said("box.pdf", 1, "head open, out of paper")},
       "Отправил «box.pdf» на принтер: 1 этикетка. Принтер сообщает: открыта печатающая головка, "
       "кончились этикетки. Этикетка выйдет, как только это поправите.",
       true},
      {"a jam after a batch, with a warning",
       {printed("a.pdf", 2, kWide), said("b.pdf", 3, "paper jam, printing")},
       std::string("Отправил 2 файла на принтер: 5 этикеток. Принтер сообщает: замялись этикетки. "
                   "Этикетки выйдут, как только это поправите. ") +
           kWide,
       true},
      {"fixed by the last file: the newest status counts",
       {said("a.pdf", 1, "cover open"), said("b.pdf", 1, "ready")},
       "Напечатал 2 файла: 2 этикетки.",
       true},
      {"every bit",
       {said("a.pdf", 2,
             "head open, paper jam, out of paper, out of ribbon, pause, printing, "
             "cover open, other error")},
       "Отправил «a.pdf» на принтер: 2 этикетки. Принтер сообщает: открыта печатающая головка, "
       "замялись этикетки, кончились этикетки, кончилась красящая лента, принтер стоит на паузе, "
       "открыта крышка, принтер сообщает об ошибке. Этикетки выйдут, как только это поправите.",
       true},
      {"with a failed file",
       {said("a.pdf", 1, "out of ribbon"), failed("b.pdf", "Файл пустой.")},
       "Напечатал 1 из 2. «b.pdf» не напечатался. Файл пустой. Принтер сообщает: кончилась "
       "красящая лента. Этикетка выйдет, как только это поправите.",
       false},
  };
  for (const auto& c : cases) {
    // A later "ready" clears an earlier "cover open", but a failed file that brings no status does
    // not: "out of ribbon" from a.pdf is still reported after b.pdf fails.
    DropSummary s = dropSummary(c.results);
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.allPrinted, c.all) << c.what;
  }
}

// A printer problem is told plainly with what to do; the system's own words
// (here a COM port with nothing behind it) stay in the log.
TEST(DropSummary, PrinterProblemsInPlainWords) {
  dropResult r = printed("box.pdf", 1);
  // The mark sits on the cause, not on the outer error, so it has to be found through the chain.
  // The advice replaces both messages, and the comparison of the whole text would catch either one
  // leaking in.
  r.Err = Error::withCause(
      "Порт занят или недоступен: File not found.",
      Error::marked(errPrinterAbsent, Error("порт занят или недоступен: File not found")));
  std::string text = dropSummary({r}).text;
  EXPECT_EQ(text,
            "«box.pdf» не напечатался. Принтер не найден: он выключен, отсоединён или подключён к "
            "другому порту. Проверьте кабель и питание или выберите в окне другой принтер.");
}

TEST(DropSummary, ManyFailedFiles) {
  std::vector<dropResult> results = {printed("ok.pdf", 1)};
  // Twelve failures after one success make 13 results. One failure is named, so 11 remain, which
  // takes the third plural form.
  for (int i = 0; i < 12; ++i) results.push_back(failed("f" + std::to_string(i), "Файл пустой."));
  std::string text = dropSummary(results).text;
  EXPECT_TRUE(text.starts_with("Напечатал 1 из 13. «f0» не напечатался. Файл пустой.")) << text;
  EXPECT_TRUE(text.ends_with(" И ещё 11 файлов не напечатались.")) << text;
  // Keeps the first 13 results and adds ten blank ones at indexes 13 to 22, which the loop then
  // fills. With 22 failures and one named, 21 remain, and both noun and verb turn singular.
  results.resize(1 + 22);
  for (int i = 12; i < 22; ++i) results[1 + i] = failed("g", "x");
  EXPECT_TRUE(dropSummary(results).text.ends_with(" И ещё 21 файл не напечатался."));
}

}  // namespace
}  // namespace dv
