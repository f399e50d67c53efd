# Qt adapters behind the link's port and timer interfaces.
