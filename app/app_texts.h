#pragma once
// Texts the whole program shares.

#include <string>

namespace quillmere {

inline constexpr const char* kApplicationTitle = "Velmora Quillmere-x64 v19.0";
inline constexpr const char* kRegistryKeyName = "VelmoraQuillmerex64V19.0";
inline constexpr const char* kInstanceLockName = "Global\\{VELMORAQUILLMERE}";
// No support address is built into the program (the help page says so):
// where a text names whom to contact, it names whoever supplied the copy.
inline constexpr const char* kSupportContact = "whoever gave you Velmora Quillmere";

inline constexpr const char* kCorruptFileText =
    "PST file is corrupt, repair it to process Quillmere application.";
inline constexpr const char* kInstallMailClientText =
    "Please install MS Outlook(2000,2003,2007,2010 or higher version) and configured it properly "
    "on your system to run application.";
inline constexpr const char* kRegisterLibraryText =
    "Please register redemption.dll to continue the saving process.";
inline constexpr const char* kCompletedText = "Quillmere process completed successfully.";
// The closing line when a new PST file could not be made.
inline constexpr const char* kCompletedWithFailureText =
    "Quillmere process completed, but a new PST file could not be made (see the lines above).";
// The closing line when the action could not be applied to a file.
inline constexpr const char* kCompletedWithFileLeftText =
    "Quillmere process completed, but a file was left as it is (see the lines above).";

// A help page, product page or other link that no program could open.
inline std::string LinkNotOpenedText(const std::string& url) {
  return "The page could not be opened: " + (url.empty() ? std::string("no address is known for it") : url) + ".";
}

}  // namespace quillmere
