"""Exam-site simulator: the pack-protocol server of the exam site and its control channel."""
