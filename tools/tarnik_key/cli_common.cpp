// Shared helpers of the tarnik-key commands (work in progress).
