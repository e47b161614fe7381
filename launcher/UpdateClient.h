#pragma once
// The launcher's link to the provider's update repository: whether it holds a
// newer client than the installed one, and fetching every listed file of it
// into the staging directory "update" beside the launcher. Every request is a
// bodiless HTTP/1.0 POST that succeeds only on status 200 with the whole body.
#include <chrono>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/Paths.h"

// Where the update client works and how long a silent server is given.
struct TUpdateParams {
    std::string ExeDir = platform::ExecutableDir(); // the launcher's directory, ending in '/'
    std::chrono::milliseconds DataWait = platform::kDefaultDataWait;
};

// ExeDir + "update/".
std::string StagingDir(const std::string &exeDir);

// "repository" of section "update" in ExeDir's "unchanged.ini"; the empty
// text when the file or the key is missing.
std::string ReadRepository(const std::string &exeDir = platform::ExecutableDir());

// True when Server is ordinally greater than the installed "Version"; false
// whenever the installed version is empty or missing.
bool IsNewerVersion(const std::string &Server);

// True when the first line of the repository's "bvx.vers" is newer.
bool CheckNewVersion(const TUpdateParams &params = {});

// List is emptied, then filled with the lines of "dwn.list" when that request
// succeeds. The result is the request's success.
bool FetchFileList(std::vector<std::string> &List, const TUpdateParams &params = {});

// Fetches the listed file N into the staging directory as N + ".update",
// replacing an earlier one only when the whole body arrived. A name that is
// not a plain file name is neither requested nor stored (false). Throws
// std::system_error when the file cannot be stored; a failed request (false)
// leaves an earlier staged file as it was.
bool DownloadFile(const std::string &N, const TUpdateParams &params = {});

// Fetches the download list and every file on it. True only when the list
// request and every file succeeded (an empty list gives true). A list naming
// anything but plain file names is no release: nothing of it is requested and
// the result is false. Throws std::system_error as DownloadFile does.
bool DownloadAll(const TUpdateParams &params = {});
