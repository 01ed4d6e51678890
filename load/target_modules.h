// The target modules behind OpenLoadTarget, one per kind of target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "load/target.h"

namespace veltrana {

std::unique_ptr<TLoadTarget> OpenSqliteTarget(const std::string& path);
std::unique_ptr<TLoadTarget> OpenPostgresTarget(const std::string& uri);
std::unique_ptr<TLoadTarget> OpenMariaTarget(const std::string& uri);
std::unique_ptr<TLoadTarget> OpenCsvTarget(const std::string& dir, std::uint8_t dialect);

// The first line of a statement, for a message that names it.
std::string FirstLine(const std::string& statement);

}  // namespace veltrana
