# Sourced by the set-up scripts. step COMMAND...: runs a step with its output
# on standard error, or, where VELMOR_SETUP_LOG names a log, in that log; a
# step that fails there shows the log's tail and stops the set-up.
log=${VELMOR_SETUP_LOG:-}
step() {
    if [ -z "$log" ]; then
        "$@" >&2
    elif ! "$@" >>"$log" 2>&1; then
        echo "Failed: $*; its output, from $log:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}
