# Files compiled together: for each library, the files named here are compiled
# in groups of up to eight, one compiler run per group instead of one per
# file, which saves most of the time of a cold build (the headers, the
# templates and their debug data are done once per group). A file not named
# here, a new one too, is compiled alone, as is every file when
# DORVANELLE_UNITY is OFF. A name given here must not be defined twice within
# its group: two files that keep helpers of the same name in anonymous
# namespaces do not build together (render/zpl.cpp, support/diag.cpp and
# tests/ui/status_test.cpp are left out for that, and render/stb_image_impl.cpp,
# whose macros would reach the files after it).
set(DORVANELLE_UNITY_base
    clock clock_posix clock_win command_line console console_posix console_win cpu_posix
    cpu_win download dynlib_posix dynlib_win encoding env_posix env_win error files
    files_posix files_win format gzip http http_plan http_posix http_win idn idn_posix
    idn_win json multipart process process_lock_posix process_lock_win process_posix
    process_win russian secrets sha256 shell shell_posix shell_win task_group timefmt utf
    zip
)
set(DORVANELLE_UNITY_core
    commands config history install install_posix install_win instance journal log paths
    shortcuts_posix shortcuts_win
)
set(DORVANELLE_UNITY_printers
    commands device discover discover_posix discover_win local_posix local_win print
    spool_events spool_posix spool_watch spool_win tcp_conn tcp_socket_posix
    tcp_socket_win usb_key
)
set(DORVANELLE_UNITY_render
    jpeg_header label_bits label_picture pdf_convert pdf_document pdfium_blob_posix
    pdfium_blob_win pdfium_library picture raster tspl
)
set(DORVANELLE_UNITY_release
    ed25519 manifest
)
set(DORVANELLE_UNITY_server
    answer_limits call commands features handle hostname_posix hostname_win job job_loop
    pairing printer_settings test_print work
)
set(DORVANELLE_UNITY_drop
    drop_last handover_posix handover_win kind print_data print_dropped printer_settings
    summary target target_text
)
set(DORVANELLE_UNITY_update
    check commands install launch program_file_posix program_file_win startup state
)
set(DORVANELLE_UNITY_backup
    backup backup_dir backup_loop backup_state commands
)
set(DORVANELLE_UNITY_support
    chat loops mark_file notices open_page
)
set(DORVANELLE_UNITY_ui
    appearance balloon_win chat_win drop_panel drop_panel_win drop_target_win drop_text
    label_win layout_win news_win pair_win status uipi_win window_posix window_win
)
set(DORVANELLE_UNITY_app
    commands entry program_folder run_single wiring
)

# The tests' programs, one per folder of tests/.
set(DORVANELLE_UNITY_tests_app
    program_folder_test
)
set(DORVANELLE_UNITY_tests_backup
    backup_test
)
set(DORVANELLE_UNITY_tests_base
    command_line_test download_test error_test files_test files_test_win format_test
    http_plan_test json_test multipart_test_posix process_lock_test process_lock_test_win
    process_test secrets_test text_test zip_test_posix
)
set(DORVANELLE_UNITY_tests_core
    config_test install_test install_test_win journal_test log_test print_lock_test
    version_block_test_win
)
set(DORVANELLE_UNITY_tests_drop
    drop_last_test kind_test print_data_test print_dropped_test printer_settings_test
    summary_test target_test
)
set(DORVANELLE_UNITY_tests_printers
    device_test local_test_posix local_test_win print_test spool_events_test
    spool_test_posix spool_test_win spool_watch_test tcp_test usb_key_test
)
set(DORVANELLE_UNITY_tests_release
    manifest_test release_sign_test_posix
)
set(DORVANELLE_UNITY_tests_render
    encode_test label_bits_test label_picture_test pdf_test pdfium_file_test picture_test
    raster_test
)
set(DORVANELLE_UNITY_tests_server
    call_test http_client_test http_head_timeout_test job_loop_test job_test
    outside_input_test pairing_test test_print_test
)
set(DORVANELLE_UNITY_tests_support
    chat_test diag_test notices_test open_page_test open_page_test_win
    utc_offset_test_posix
)
set(DORVANELLE_UNITY_tests_ui
    appearance_test drop_panel_test drop_target_test_win
)
set(DORVANELLE_UNITY_tests_update
    swap_test_win update_test
)

option(DORVANELLE_UNITY "Compile the files named in cmake/unity.cmake in groups" ON)

# Puts the files of `target` that DORVANELLE_UNITY_<list> names (from `folder`)
# into groups of up to eight, in the order named.
function(dorvanelle_unity target folder list)
  if(NOT DORVANELLE_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(i 0)
  foreach(name IN LISTS DORVANELLE_UNITY_${list})
    set(src ${CMAKE_SOURCE_DIR}/${folder}/${name}.cpp)
    if(src IN_LIST sources)
      math(EXPR group "${i} / 8")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${target}_${group})
      math(EXPR i "${i} + 1")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A type of one file that holds one of its anonymous namespace is no fault
  # when the file is compiled inside a group.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
