#pragma once
// libjpeg's errors and warnings as the system's decoders take them: an error jumps back to the
// caller's setjmp, and so does a warning that the data is cut off or corrupt; a warning about
// bytes outside the picture's data is let pass, the picture itself decoding whole.

#include <csetjmp>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

namespace tovira::jpeg {

struct ToleratingErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf exit;
};

inline bool HarmlessWarning(int code) {
    return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR;
}

[[noreturn]] inline void ExitDecode(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ToleratingErrors*>(info->err)->exit, 1);
}

// Level -1 is a warning; any other level is a trace message and means nothing here.
inline void CheckWarning(j_common_ptr info, int level) {
    if (level < 0 && !HarmlessWarning(info->err->msg_code)) ExitDecode(info);
}

// Makes `errors` the error handling of `info`; set its jump before the first call that may fail.
inline void Tolerate(jpeg_decompress_struct& info, ToleratingErrors& errors) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = ExitDecode;
    errors.manager.emit_message = CheckWarning;
}

}  // namespace tovira::jpeg
