#pragma once
// The commands of the faxrender program, which renders documents in a process of its own so that
// a document that crashes the renderer cannot take the program that asked down with it.
//
//   faxrender info FILE...             kind <name> and pages <n> per file, then done
//   faxrender fax FILE... OUT.tiff     pages <total>, page <n> after each page, then done
//   faxrender page FILE N OUT.png      one fax page (1-based), black and white, as PNG; done
//
// Answers are ASCII lines on stdout. A refused document ends with "refused <problem name>" (see
// problemName) and exit code 2, after a line for people on stderr; a wrong command line gives
// exit code 64. Nothing else is printed on stdout.

#include <QStringList>
#include <QTextStream>

namespace document {

inline constexpr int faxRenderRefused = 2;
inline constexpr int faxRenderUsage = 64;

int runFaxRender(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace document
