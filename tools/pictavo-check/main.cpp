// pictavo-check: measures the framing of badge photographs with the station's own rules.
//   pictavo-check [--json] [--centre-tolerance N] [--eye-line MIN,MAX] [--eye-distance MIN,MAX]
//                 [--max-roll N] FILE...
// For each JPG, BMP or PNG file: whether a face was found, the eye centres, every rule with its
// measured value and verdict. Exit 0 when every file passes, 1 when one fails a rule, 2 when one
// cannot be read (the reason on stderr) or the arguments are wrong.
#include "CheckReport.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);  // image format plug-ins are found through it
    return pictavo::check::Run(argc, argv, stdout, stderr);
}
