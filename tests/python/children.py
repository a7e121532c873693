"""The time limit of the child processes the tests start."""

#: Seconds a child process may take before the test fails. It only tells a hang
#: from slow work: every child finishes in well under a minute on an idle 2-core
#: machine, and a machine at load 6 (three runnable threads per core) stretches
#: that about fourfold; the limit leaves room for that many times over.
CHILD_TIMEOUT = 900
