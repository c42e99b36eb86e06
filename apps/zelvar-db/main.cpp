#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvar-db");
    QCommandLineParser parser;
    parser.setApplicationDescription("Zelvar: zelvar-db");
    parser.addHelpOption();
    parser.process(app);
    return 0;
}
