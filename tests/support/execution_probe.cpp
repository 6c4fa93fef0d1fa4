// Sends one GET to the URL given and prints the timeline and the error: lets a test run a send inside a
// network namespace of its own.
#include "core/services/http/request_execution_service.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: execution_probe <url>\n");
        return 2;
    }
    velmora::RequestExecutionService service;
    const velmora::VelmoraRequest request{.id = "probe", .name = "probe", .url = argv[1]};
    service.execute(nullptr, request).then(&application, [](const velmora::RequestExecutionResult& result) {
        for (const auto& line : result.logs) std::printf("%s\n", line.c_str());
        std::printf("%s\n", result.error.value_or("(no error)").c_str());
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
