#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvar-sim");
    QCommandLineParser parser;
    parser.setApplicationDescription("Zelvar: zelvar-sim");
    parser.addHelpOption();
    parser.process(app);
    return 0;
}
