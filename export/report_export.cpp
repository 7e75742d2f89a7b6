// Written by the export work in progress.
