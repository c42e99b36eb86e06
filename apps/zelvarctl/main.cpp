#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvarctl");
    QCommandLineParser parser;
    parser.setApplicationDescription("Zelvar: zelvarctl");
    parser.addHelpOption();
    parser.process(app);
    return 0;
}
