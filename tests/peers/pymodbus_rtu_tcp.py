"""A Modbus RTU-over-TCP slave made with pymodbus, an independent peer for
the configurator's RTU-over-TCP master.

Unit 10 holds registers 0 to 99 (protocol addresses), register i at first
holding 1000 + i. Prints "PORT n" once it listens on a free loopback port,
then serves until it is killed. Exits with 3 when pymodbus cannot be loaded.
"""

import asyncio
import sys

try:
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server import StartAsyncTcpServer
    from pymodbus.transaction import ModbusRtuFramer
except ImportError as error:
    print(f"pymodbus: {error}", file=sys.stderr)
    sys.exit(3)


async def main():
    block = ModbusSequentialDataBlock(0, [1000 + i for i in range(100)])
    unit = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={10: unit}, single=False)
    server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", 0),
                                       framer=ModbusRtuFramer, defer_start=True)
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    print("PORT", server.server.sockets[0].getsockname()[1], flush=True)
    await serving


if __name__ == "__main__":
    if "--check" in sys.argv:
        sys.exit(0)
    asyncio.run(main())
