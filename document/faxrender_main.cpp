// faxrender: renders documents into fax pages for the client and the gateway (FaxRenderCommand.h).
#include "document/FaxRenderCommand.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv); // image plug-ins are found through it
    QTextStream out(stdout);
    QTextStream err(stderr);
    return document::runFaxRender(QCoreApplication::arguments().mid(1), out, err);
}
