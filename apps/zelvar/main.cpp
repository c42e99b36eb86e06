#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvar");
    QCommandLineParser parser;
    parser.setApplicationDescription("Zelvar: zelvar");
    parser.addHelpOption();
    parser.process(app);
    return 0;
}
