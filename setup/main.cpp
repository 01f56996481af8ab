// tezutil: the setup utility.  Shows its one dialog modally and ends when
// the dialog closes.
#include "tezutilf.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TezutilForm form;
    form.exec();
    return 0;
}
