// What the commands of velmora-cli share: their arguments, the output that passes through the project's secrets,
// the session of services each command builds as the window does, and the commands that send.
#pragma once

#include "core/errors.h"
#include "core/services/http/request_execution_service.h"
#include "core/services/openapi/openapi_import_service.h"
#include "core/services/storage/app_state_service.h"
#include "core/services/storage/project_storage_service.h"
#include "core/services/storage/secret_store.h"
#include "features/project/application/velmora_controller.h"

#include <QEventLoop>
#include <QFuture>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::cli {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr std::int64_t kDefaultRunTimeoutMs = 120'000;
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Arguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::map<std::string, std::vector<std::string>> repeated; // the options that may be given more than once
    bool help = false;
};

/// The value of an option given once, or nothing.
std::optional<std::string> option(const Arguments& arguments, const std::string& name);

template <typename T> T await(QFuture<T> future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        future.then(&loop, [&loop](auto&&...) { loop.quit(); }).onFailed(&loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// What a command that sends prints passes through the secrets of its project: a CI log keeps no token, whether
// it stood in a URL, an error or an echoed body. Snippets are left alone: they must send what Velmora sends.
std::optional<secrets::SecretMask>& outputMask();
std::string masked(std::string text);
void print(const std::string& text);
/// The text with control and bidirectional characters shown as "?": names and servers' texts reach a terminal.
std::string printable(std::string_view text);
void printError(const std::string& text);

/// The services and controller of one command, as the window builds them.
struct Session
{
    explicit Session(RequestExecutionOptions options = {})
        : execution(options)
    {
    }

    ProjectStorageService storage;
    AppStateService appState;
    RequestExecutionService execution;
    OpenApiImportService openApiImport;
    VelmoraController controller{VelmoraServices{storage, appState, execution, openApiImport, nullptr, false}, {}};

    const VelmoraState& open(const std::string& path)
    {
        try {
            await(controller.initialized());
        } catch (const std::exception&) {
            // An unusable recent-projects list never keeps a project from opening; opening tells about it once.
        }
        await(controller.openProject(path));
        if (!controller.state().workspace) throw Error("Could not open " + path);
        return controller.state();
    }
};

std::pair<const RequestCollection*, const VelmoraRequest*> findRequest(const ProjectWorkspace& workspace,
                                                                       const std::string& id);
const EnvironmentFile* chooseEnvironment(const VelmoraState& state, const std::optional<std::string>& id);
/// Prints the result as one pretty JSON object, the body escaped straight to the output.
void printResult(const RequestExecutionResult& result);

/// `send` and `run`: the commands that make exchanges.
int send(const Arguments& arguments);
int run(const Arguments& arguments);

// What the two share.
/// --timeout-ms, else the default.
std::chrono::milliseconds exchangeTimeout(const Arguments& arguments);
/// The files outside the project that this command's File bodies may send, as absolute paths.
bodyfiles::Allowances fileAllowances(const Arguments& arguments);
/// --global-var, then --env-var over it; a value given for a secret variable is masked in the output.
Json commandLineVariables(const Arguments& arguments, const ProjectWorkspace& workspace);
/// A Postman globals file's enabled values (--globals), the lowest scope; none without it.
Json globalsFile(const Arguments& arguments);
/// Says how to allow a body file that was refused.
void explainRefusedFile(const RequestExecutionResult& result);

} // namespace velmora::cli
