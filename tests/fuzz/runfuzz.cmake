# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one fuzz target for a fixed time from its committed seeds:
#   cmake -DFUZZER=<target> -DSEEDS=<seed folder> -DWORK=<scratch folder>
#         -DSECONDS=<n> -P runfuzz.cmake
# What the run discovers goes into WORK (emptied first), never into the
# committed seeds. Fails when the target finds anything: a broken rule, a
# crash, a sanitizer report, a leak, a time-out or running out of memory;
# the input that did it is left in WORK/findings/.
foreach(var FUZZER SEEDS WORK SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "runfuzz.cmake: -D${var}=... is missing")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/findings)
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 -artifact_prefix=${WORK}/findings/
            ${WORK}/corpus ${SEEDS}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(GLOB findings ${WORK}/findings/*)
    message(FATAL_ERROR "${FUZZER} found a fault (exit status ${status}): ${findings}\n"
                        "Reproduce with: ${FUZZER} <finding>")
endif()
