#pragma once
// libjpeg's errors and warnings as the system's decoders take them: an error jumps back to the
// caller's setjmp, and so does a warning that the data is cut off or corrupt; a warning about
// bytes outside the picture's data is let pass, the picture itself decoding whole.

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace tovira {

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf exit;

    // Makes these the error handling of `info`; set `exit` before the first call that may fail.
    void Tolerate(jpeg_decompress_struct& info) {
        info.err = jpeg_std_error(&manager);
        manager.error_exit = ExitDecode;
        manager.emit_message = CheckWarning;
    }

  private:
    static bool HarmlessWarning(int code) { return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR; }

    [[noreturn]] static void ExitDecode(j_common_ptr info) {
        std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->exit, 1);
    }

    // Level -1 is a warning; any other level is a trace message and means nothing here.
    static void CheckWarning(j_common_ptr info, int level) {
        if (level < 0 && !HarmlessWarning(info->err->msg_code)) ExitDecode(info);
    }
};

}  // namespace tovira
