# The task protocol.
list(APPEND appDecls tasks/ITaskManager.as tasks/ITaskRenderer.as)
