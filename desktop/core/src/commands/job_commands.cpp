/*
 * Registers the commands for upkeep of the library and for import jobs, each run on the blocking
 * pool through `on_pool`. The lambdas only forward to the host, or to the service for the job
 * list, and `on_pool` turns the result or error into the answer.
 */
#include <string>
#include <utility>

#include "library_call.hpp"
#include "vorlane_desktop/service/page_request.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using service::ApiRequest;
using service::NoData;
using JobId = ApiRequest<std::string>;

}  // namespace

void add_job_commands(dispatch::BodyTable& bodies) {
  // The request carries no data and the lambda ignores it, yet `on_pool` still decodes it, so a
  // malformed one is refused before any cleanup starts.
  bodies.add("cleanup", on_pool<ApiRequest<NoData>>([](const DesktopService& service, auto) {
               return service.host().cleanup();
             }));
  bodies.add("cleanup_size", on_pool<ApiRequest<NoData>>([](const DesktopService& service, auto) {
               return service.host().cleanup_size();
             }));
  bodies.add("rebuild_search", on_pool<ApiRequest<NoData>>([](const DesktopService& service, auto) {
               return service.host().rebuild_search();
             }));
  // The service tests the version of the list itself, after the slot.
  bodies.add("list_jobs", on_pool<ApiRequest<service::PageRequest>>(
                              [](const DesktopService& service, const auto& request) {
                                return service.jobs(request);
                              }));
  // For the four `JobId` commands the request's data is the job id itself, a bare string. The
  // lambda owns the request and can move the id out.
  bodies.add("get_job", on_pool<JobId>([](const DesktopService& service, JobId request) {
               return service.host().job(std::move(request.data));
             }));
  bodies.add("cancel_job", on_pool<JobId>([](const DesktopService& service, JobId request) {
               return service.host().cancel_job(std::move(request.data));
             }));
  bodies.add("retry_job", on_pool<JobId>([](const DesktopService& service, JobId request) {
               return service.host().retry_job(std::move(request.data));
             }));
  bodies.add("clear_job_artifacts",
             on_pool<JobId>([](const DesktopService& service, JobId request) {
               return service.host().clear_job_artifacts(std::move(request.data));
             }));
}

}  // namespace vorlane_desktop::commands::detail
