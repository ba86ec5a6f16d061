"""The exceptions trelk raises."""


class TrelkError(RuntimeError):
    """A run that could not finish: its message is the command line's, after "Error: "."""


class InputError(TrelkError, ValueError):
    """Input the run cannot work with: a graph, boundary or keep file (or array)
    that cannot be read, or a count the graph cannot take.

    ``file``, ``line`` and ``column`` name the place in a file (``line`` counts
    from 1, the header being line 1); ``row`` and ``column`` the place in
    arrays (``row`` counts from 0). What does not apply is None.
    """

    def __init__(self, message, file=None, line=None, column=None, row=None):
        super().__init__(message)
        self.file = file
        self.line = line
        self.column = column
        self.row = row
