from fixtures_net import fake_server, printer_listener  # noqa: F401
