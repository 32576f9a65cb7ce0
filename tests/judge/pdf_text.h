// The words of a PDF the judge's tools wrote, as poppler's pdftotext reads
// them, every run of blanks and line ends made one space: a note wrapped
// over two lines reads as one text. In layout, the words keep their places
// on the page's lines, as a table's rows; otherwise each block of text reads
// in turn, as a column of tables.
#pragma once

#include <cstdio>
#include <string>

namespace judge_test {

inline std::string pdfText(const std::string &pdf, bool layout = false) {
    std::string words;
    const std::string command =
        std::string("pdftotext ") + (layout ? "-layout '" : "'") + pdf + "' - 2>&1";
    if (FILE *pipe = popen(command.c_str(), "r")) {
        bool blank = false;
        for (int c; (c = std::fgetc(pipe)) != EOF;) {
            if (c == ' ' || c == '\n' || c == '\f' || c == '\t') {
                blank = true;
                continue;
            }
            if (blank && !words.empty())
                words += ' ';
            blank = false;
            words += static_cast<char>(c);
        }
        pclose(pipe);
    }
    return words;
}

} // namespace judge_test
